import { useCallback } from 'react'
import { useToast } from './toasts.jsx'

// Runs one request of a dialog: a failure shows its message as a bad toast; `after`
// (a reload) follows a success, or every try when `always` is set. Gives whether the
// request succeeded.
export function useAct(after, { always = false } = {}) {
  const toast = useToast()
  return useCallback(
    async (request) => {
      let ok = true
      try {
        await request()
      } catch (err) {
        toast(err.message, true)
        ok = false
      }
      if (ok || always) await after()
      return ok
    },
    [after, always, toast],
  )
}
