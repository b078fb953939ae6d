import { ArrowDown, ArrowUp } from 'lucide-react'
import { Section, SwitchRow } from '../shell/controls.jsx'
import { SortSelect } from '../library/SortSelect.jsx'
import { launcherLabel } from '../lib/launchers.js'

// The launchers whose copy of a game leads, first to last, each movable up and down.
function LauncherOrder({ order, onChange }) {
  const move = (i, by) => {
    const next = [...order]
    ;[next[i], next[i + by]] = [next[i + by], next[i]]
    onChange(next)
  }
  return (
    <ol className="launcher-order">
      {order.map((key, i) => (
        <li key={key}>
          <span>{launcherLabel(key)}</span>
          <button
            type="button"
            className="icon-button small"
            aria-label={`Move ${launcherLabel(key)} up`}
            disabled={i === 0}
            onClick={() => move(i, -1)}
          >
            <ArrowUp size={14} aria-hidden="true" />
          </button>
          <button
            type="button"
            className="icon-button small"
            aria-label={`Move ${launcherLabel(key)} down`}
            disabled={i === order.length - 1}
            onClick={() => move(i, 1)}
          >
            <ArrowDown size={14} aria-hidden="true" />
          </button>
        </li>
      ))}
    </ol>
  )
}

export function LibraryTab({ inApp, settings: s, change }) {
  const row = (key, label, hint) => (
    <SwitchRow key={key} label={label} hint={hint} checked={s[key]} onChange={(on) => change({ [key]: on })} />
  )
  return (
    <>
      <Section label="Show">
        {row('showStats', 'Stats at the top')}
        {row('showBadges', 'Launcher badges')}
        {row('badgeColors', 'Launcher colours', 'Coloured badges and dots per launcher')}
        {row('showTitles', 'Game names')}
        {row('showMeta', 'Size and last played')}
        {inApp && row('hoverPlay', 'Play button on hover')}
        {row('hideNotInstalled', 'Only installed games')}
        {row('showHidden', 'Hidden games', 'Games you hid stay hidden from friends')}
        {row('mergeCopies', 'One card per game', 'Show a game you have on several launchers as one card')}
      </Section>
      <Section label="Preferred launchers" hint="A game on several launchers plays from the first of them that has it installed">
        <LauncherOrder order={s.launcherOrder} onChange={(launcherOrder) => change({ launcherOrder })} />
      </Section>
      <Section label="Sort by default">
        <SortSelect label="Sort by default" className="input select" value={s.sort} onChange={(sort) => change({ sort })} />
      </Section>
    </>
  )
}
