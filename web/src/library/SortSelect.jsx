import { SORTS } from './view.js'

// A selection list of the five sort orders, by their labels.
export function SortSelect({ label, className, value, onChange }) {
  return (
    <select className={className} aria-label={label} value={value} onChange={(e) => onChange(e.target.value)}>
      {SORTS.map((s) => (
        <option key={s.key} value={s.key}>
          {s.label}
        </option>
      ))}
    </select>
  )
}
