import { Section, SwitchRow } from '../shell/controls.jsx'
import { SortSelect } from '../library/SortSelect.jsx'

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
      </Section>
      <Section label="Sort by default">
        <SortSelect label="Sort by default" className="input select" value={s.sort} onChange={(sort) => change({ sort })} />
      </Section>
    </>
  )
}
