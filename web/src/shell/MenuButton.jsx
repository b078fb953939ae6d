import { useEffect, useId, useRef, useState } from 'react'
import { ChevronDown } from 'lucide-react'

// A button that opens a menu of choices ({key, label, run, icon}); the arrow keys go through
// them, Escape closes it. The menu opens above the button, or below it at its right edge
// (`placement` "down"); `children`, when given, are the button's face and `label` its name.
export function MenuButton({ label, items, disabled, className = 'button', placement = 'up', children }) {
  const [open, setOpen] = useState(false)
  const button = useRef(null)
  const menu = useRef(null)
  const id = useId()
  useEffect(() => {
    if (!open) return
    menu.current?.querySelector('[role="menuitem"]')?.focus()
    const outside = (e) => {
      if (!menu.current?.contains(e.target) && !button.current?.contains(e.target)) setOpen(false)
    }
    document.addEventListener('mousedown', outside)
    return () => document.removeEventListener('mousedown', outside)
  }, [open])
  // The focus goes back to the button before the menu goes, so it never drops to the page.
  const close = () => {
    button.current?.focus()
    setOpen(false)
  }
  const onKeyDown = (e) => {
    const choices = [...menu.current.querySelectorAll('[role="menuitem"]')]
    const at = choices.indexOf(document.activeElement)
    const to = { ArrowDown: at + 1, ArrowUp: at - 1, Home: 0, End: choices.length - 1 }[e.key]
    if (to !== undefined) {
      e.preventDefault()
      choices[(to + choices.length) % choices.length].focus()
    } else if (e.key === 'Escape') {
      e.stopPropagation()
      close()
    } else if (e.key === 'Tab') {
      setOpen(false)
    }
  }
  return (
    <div className="menu-wrap">
      <button
        ref={button}
        type="button"
        className={className}
        aria-label={children ? label : undefined}
        title={children ? label : undefined}
        aria-haspopup="menu"
        aria-expanded={open}
        aria-controls={open ? id : undefined}
        disabled={disabled}
        onClick={() => setOpen((o) => !o)}
        onKeyDown={(e) => {
          if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
            e.preventDefault()
            setOpen(true)
          }
        }}
      >
        {children ?? (
          <>
            {label}
            <ChevronDown size={14} aria-hidden="true" />
          </>
        )}
      </button>
      {open && (
        <div ref={menu} id={id} className={`menu ${placement}`} role="menu" aria-label={label} onKeyDown={onKeyDown}>
          {items.map((item) => (
            <button
              key={item.key}
              type="button"
              role="menuitem"
              tabIndex={-1}
              onClick={() => {
                close()
                item.run()
              }}
            >
              {item.icon}
              {item.label}
            </button>
          ))}
        </div>
      )}
    </div>
  )
}

