import { useId, useRef } from 'react'

// The form controls that the dialogs share.

export function Section({ label, hint, children }) {
  return (
    <section className="section">
      <h3 className="section-label">{label}</h3>
      {children}
      {hint && <p className="hint">{hint}</p>}
    </section>
  )
}

// options: [{value, label}]
export function Segmented({ options, value, onChange, label }) {
  return (
    <div className="segmented" role="group" aria-label={label}>
      {options.map((o) => (
        <button
          key={o.value}
          type="button"
          className={o.value === value ? 'segment on' : 'segment'}
          aria-pressed={o.value === value}
          onClick={() => onChange(o.value)}
        >
          {o.label}
        </button>
      ))}
    </div>
  )
}

export function SwitchRow({ label, hint, checked, onChange, className = '' }) {
  const id = useId()
  return (
    <div className={`switch-row ${className}`.trim()}>
      <label htmlFor={id}>
        <span>{label}</span>
        {hint && <small>{hint}</small>}
      </label>
      <button
        id={id}
        type="button"
        role="switch"
        aria-checked={checked}
        className={checked ? 'switch on' : 'switch'}
        onClick={() => onChange(!checked)}
      >
        <span className="knob" />
      </button>
    </div>
  )
}

export function Slider({ label, min, max, value, unit, onChange }) {
  const id = useId()
  return (
    <div className="slider">
      <label htmlFor={id}>{label}</label>
      <input id={id} type="range" min={min} max={max} value={value} onChange={(e) => onChange(Number(e.target.value))} />
      <output htmlFor={id}>
        {value}
        {unit}
      </output>
    </div>
  )
}

// A button that opens the system's file chooser for pictures and hands over the file.
export function ImagePicker({ children, onPick, className = 'button' }) {
  const input = useRef(null)
  return (
    <>
      <button type="button" className={className} onClick={() => input.current?.click()}>
        {children}
      </button>
      <input
        ref={input}
        type="file"
        hidden
        accept="image/png,image/jpeg,image/webp,image/gif"
        onChange={(e) => {
          const file = e.target.files?.[0]
          e.target.value = ''
          if (file) onPick(file)
        }}
      />
    </>
  )
}
