import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState } from 'react'

// Messages at the bottom of the page: four at most, each gone after 4.2 seconds.
const ToastContext = createContext(() => {})

const MAX_TOASTS = 4
const TOAST_MS = 4200

// show(message, bad); a no-op where no toast area is on the screen.
export const useToast = () => useContext(ToastContext)

export function ToastArea({ children }) {
  const [toasts, setToasts] = useState([])
  const next = useRef(0)
  const timers = useRef(new Set())
  useEffect(() => {
    const pending = timers.current
    return () => pending.forEach(clearTimeout)
  }, [])
  const show = useCallback((message, bad = false) => {
    const id = next.current++
    setToasts((list) => [...list, { id, message, bad }].slice(-MAX_TOASTS))
    const timer = setTimeout(() => {
      timers.current.delete(timer)
      setToasts((list) => list.filter((t) => t.id !== id))
    }, TOAST_MS)
    timers.current.add(timer)
  }, [])
  const value = useMemo(() => show, [show])
  return (
    <ToastContext.Provider value={value}>
      {children}
      <div className="toasts" role="status" aria-live="polite">
        {toasts.map((t) => (
          <div key={t.id} className={t.bad ? 'toast bad' : 'toast'}>
            {t.message}
          </div>
        ))}
      </div>
    </ToastContext.Provider>
  )
}
