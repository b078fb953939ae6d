import { Upload } from 'lucide-react'
import { api } from '../api/client.js'
import { DEFAULT_SETTINGS, FONTS, PRESETS } from '../appearance/settings.js'
import { ImagePicker, Section, Segmented, Slider, SwitchRow } from '../shell/controls.jsx'
import { useToast } from '../shell/toasts.jsx'

const MAX_BACKGROUND = 8 * 1024 * 1024

// [value, label] pairs of the segmented choices.
const THEMES = [['dark', 'Dark'], ['light', 'Light'], ['oled', 'OLED black']]
const GRADIENT = [[false, 'Off'], [true, 'On']]
const LAYOUTS = [['grid', 'Grid'], ['list', 'List']]
const CARD_SIZES = [['s', 'Small'], ['m', 'Medium'], ['l', 'Large']]
const ON_OFF = [[true, 'On'], [false, 'Off']]
const FONT_CHOICES = Object.entries(FONTS).map(([value, f]) => [value, f.label])

export function LookTab({ settings: s, change }) {
  const toast = useToast()
  const preset = PRESETS.find((p) => p.accent === s.accent && p.accent2 === s.accent2)
  const chooseBackground = async (file) => {
    if (file.size > MAX_BACKGROUND) return toast('That image is bigger than 8 MB', true)
    try {
      await api.upload('PUT', '/api/background', file)
      change({ bgVersion: Date.now() })
      toast('Background saved')
    } catch (err) {
      toast(err.message, true)
    }
  }
  // A section holding one segmented choice of one key of the record.
  const choice = (label, key, options) => (
    <Section label={label}>
      <Segmented
        label={label}
        value={s[key]}
        onChange={(value) => change({ [key]: value })}
        options={options.map(([value, text]) => ({ value, label: text }))}
      />
    </Section>
  )
  const removeBackground = async () => {
    await api.del('/api/background').catch(() => {})
    change({ bgVersion: 0 })
  }
  return (
    <>
      {choice('Theme', 'theme', THEMES)}
      <Section label="Accent">
        <div className="swatches">
          {PRESETS.map((p) => (
            <button
              key={p.name}
              type="button"
              title={p.name}
              aria-label={p.name}
              aria-pressed={preset === p}
              className={preset === p ? 'swatch on' : 'swatch'}
              style={{ background: s.gradient ? `linear-gradient(135deg, ${p.accent}, ${p.accent2})` : p.accent }}
              onClick={() => change({ accent: p.accent, accent2: p.accent2 })}
            />
          ))}
          <span className={preset ? 'swatch rainbow' : 'swatch rainbow on'} title="Your own colour (below)" />
        </div>
        <div className="colours">
          <label>
            <input type="color" value={s.accent} onChange={(e) => change({ accent: e.target.value })} />
            Your colour
          </label>
          <label className={s.gradient ? undefined : 'faded'}>
            <input type="color" value={s.accent2} disabled={!s.gradient} onChange={(e) => change({ accent2: e.target.value })} />
            Gradient to
          </label>
        </div>
      </Section>
      {choice('Gradient', 'gradient', GRADIENT)}
      <Section label="Background" hint="Saved to your account. PNG, JPG, WebP or GIF up to 8 MB. Only you can see it.">
        <div className="button-row">
          <ImagePicker onPick={chooseBackground}>
            <Upload size={16} aria-hidden="true" />
            Choose image...
          </ImagePicker>
          <button type="button" className="button" disabled={!s.bgVersion} onClick={removeBackground}>
            Remove
          </button>
        </div>
        {s.bgVersion !== 0 && (
          <>
            <Slider label="Darken" min={0} max={90} unit="%" value={s.bgDim} onChange={(bgDim) => change({ bgDim })} />
            <Slider label="Blur" min={0} max={20} unit="px" value={s.bgBlur} onChange={(bgBlur) => change({ bgBlur })} />
          </>
        )}
      </Section>
      {choice('Layout', 'layout', LAYOUTS)}
      {choice('Card size', 'cardSize', CARD_SIZES)}
      {choice('Animations', 'animations', ON_OFF)}
      <Section label="Corners">
        <Slider label="Roundness" min={0} max={24} unit="px" value={s.radius} onChange={(radius) => change({ radius })} />
      </Section>
      {choice('Font', 'font', FONT_CHOICES)}
      <Section label="Panels">
        <SwitchRow label="Glass effect" hint="See-through panels over your background" checked={s.glass} onChange={(glass) => change({ glass })} />
      </Section>
      <Section label="Name">
        <input
          className="input"
          maxLength={30}
          placeholder="Tarnek Launcher"
          aria-label="Name"
          value={s.appName}
          onChange={(e) => change({ appName: e.target.value })}
        />
      </Section>
      <button type="button" className="button wide" onClick={() => change({ ...DEFAULT_SETTINGS, bgVersion: s.bgVersion })}>
        Reset look to default
      </button>
    </>
  )
}
