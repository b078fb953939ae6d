import { Fragment, useEffect, useState } from 'react'
import { api } from '../api/client.js'
import { LAUNCHERS } from '../lib/launchers.js'
import { Section, SwitchRow } from '../shell/controls.jsx'
import { useToast } from '../shell/toasts.jsx'

// A stored text setting: Save is offered while the text differs from what is stored.
function PathField({ label, stored, placeholder, onSave }) {
  const [text, setText] = useState(stored)
  useEffect(() => setText(stored), [stored])
  return (
    <div className="path-field">
      <label>
        <span>{label}</span>
        <input className="input" placeholder={placeholder} value={text} onChange={(e) => setText(e.target.value)} />
      </label>
      <button type="button" className="button" disabled={text === stored} onClick={() => onSave(text.trim())}>
        Save
      </button>
    </div>
  )
}

// The program as a non-Steam game in Steam's library, so that Steam (and a Steam Deck's
// Gaming Mode) starts it in big screen. Offered only where Steam is found.
function AddToSteam() {
  const toast = useToast()
  const [found, setFound] = useState(false)
  const [busy, setBusy] = useState(false)
  const [added, setAdded] = useState(false)
  useEffect(() => {
    api.get('/local/steam-shortcut').then((s) => setFound(Boolean(s?.found)), () => {})
  }, [])
  if (!found) return null
  const add = async () => {
    setBusy(true)
    try {
      await api.post('/local/steam-shortcut')
      setAdded(true)
    } catch (err) {
      toast(err.message, true)
    } finally {
      setBusy(false)
    }
  }
  return (
    <Section label="Steam" hint="Start Tarnek Launcher from Steam, in big screen.">
      <button type="button" className="button wide" disabled={busy} onClick={add}>
        Add Tarnek Launcher to Steam
      </button>
      <p role="status" className="steam-added">
        {added ? 'Added. Start Steam, and Tarnek Launcher is in your library — in Gaming Mode too.' : ''}
      </p>
    </Section>
  )
}

// The program's own settings; every change goes to the program and comes back as stored.
export function AppTab({ onRescan }) {
  const toast = useToast()
  const [answer, setAnswer] = useState(null)
  const [version, setVersion] = useState('')
  useEffect(() => {
    api.get('/local/config').then(setAnswer, () => {})
    api.get('/local/info').then((i) => setVersion(i?.version ?? ''), () => {})
  }, [])
  if (!answer) return null
  const { config, detected } = answer
  const save = async (values) => {
    try {
      setAnswer(await api.put('/local/config', values))
      toast('Saved')
    } catch (err) {
      toast(err.message, true)
    }
  }
  return (
    <>
      <Section label="Launchers to scan">
        {LAUNCHERS.filter((l) => l.key !== 'custom').map((l) => (
          <Fragment key={l.key}>
            <SwitchRow
              label={l.label}
              checked={!config.disabled?.[l.key]}
              onChange={(on) => save({ disabled: { ...config.disabled, [l.key]: !on } })}
            />
            {l.owned && !config.disabled?.[l.key] && (
              <SwitchRow
                className="nested"
                label="Show games not installed"
                hint={`${l.label} games you own but haven't installed`}
                checked={config.owned?.[l.key] !== false}
                onChange={(on) => save({ owned: { ...config.owned, [l.key]: on } })}
              />
            )}
          </Fragment>
        ))}
        <SwitchRow label="Scan when the app starts" checked={config.auto_scan} onChange={(on) => save({ auto_scan: on })} />
        <button type="button" className="button wide spaced" onClick={onRescan}>
          Rescan now
        </button>
      </Section>
      <Section label="Window">
        <SwitchRow
          label="Start in big screen"
          hint="Full screen, with large cards for a television and a controller"
          checked={Boolean(config.big_screen)}
          onChange={(on) => save({ big_screen: on })}
        />
      </Section>
      <Section label="Folders" hint="Leave empty to find them automatically.">
        <PathField
          label="Steam folder"
          stored={config.steam_path ?? ''}
          placeholder={detected?.steam || 'not found'}
          onSave={(steam_path) => save({ steam_path })}
        />
        <PathField
          label="Prism Launcher data folder"
          stored={config.prism_path ?? ''}
          placeholder={detected?.prism ?? ''}
          onSave={(prism_path) => save({ prism_path })}
        />
      </Section>
      <AddToSteam />
      <Section label="Server" hint="Changing the server logs you out.">
        <PathField label="Server address" stored={config.server_url ?? ''} placeholder="https://..." onSave={(server_url) => save({ server_url })} />
      </Section>
      <p className="version-line">Tarnek Launcher {version}</p>
    </>
  )
}
