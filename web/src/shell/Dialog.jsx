import { useEffect, useId, useRef } from 'react'
import { X } from 'lucide-react'

const FOCUSABLE = 'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])'

// Tab and Shift+Tab go round the dialog's own controls: the page behind it can't be reached.
function keepFocusIn(box, e) {
  if (e.key !== 'Tab') return
  const controls = [...box.querySelectorAll(FOCUSABLE)].filter((el) => el.getClientRects().length > 0)
  if (controls.length === 0) return e.preventDefault()
  const first = controls[0]
  const last = controls[controls.length - 1]
  const at = document.activeElement
  if (e.shiftKey && (at === first || at === box || !box.contains(at))) {
    e.preventDefault()
    last.focus()
  } else if (!e.shiftKey && (at === last || !box.contains(at))) {
    e.preventDefault()
    first.focus()
  }
}

// A modal over a dimmed backdrop, labelled by its title. Escape closes it, and so does a
// press that starts on the backdrop itself (a drag out of a text field doesn't). The focus
// stays inside while it is open and goes back to what had it when it closes.
export function Dialog({ title, subtitle, wide = false, onClose, children }) {
  const titleId = useId()
  const pressedBackdrop = useRef(false)
  const box = useRef(null)
  useEffect(() => {
    const onKey = (e) => {
      if (e.key === 'Escape') onClose()
    }
    window.addEventListener('keydown', onKey)
    return () => window.removeEventListener('keydown', onKey)
  }, [onClose])
  useEffect(() => {
    const previous = document.activeElement
    box.current?.focus()
    return () => previous?.focus?.()
  }, [])
  return (
    <div
      className="backdrop"
      onMouseDown={(e) => (pressedBackdrop.current = e.target === e.currentTarget)}
      onMouseUp={(e) => {
        if (pressedBackdrop.current && e.target === e.currentTarget) onClose()
        pressedBackdrop.current = false
      }}
    >
      <div
        ref={box}
        className={wide ? 'dialog wide' : 'dialog'}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        onKeyDown={(e) => keepFocusIn(box.current, e)}
      >
        <div className="dialog-head">
          <div>
            <h2 id={titleId}>{title}</h2>
            {subtitle && <p className="dialog-sub">{subtitle}</p>}
          </div>
          <button type="button" className="icon-button" aria-label="Close" title="Close" onClick={onClose}>
            <X size={18} aria-hidden="true" />
          </button>
        </div>
        <div className="dialog-body">{children}</div>
      </div>
    </div>
  )
}
