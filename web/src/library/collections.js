import { useCallback, useEffect, useState } from 'react'
import { api } from '../api/client.js'

const collator = new Intl.Collator(undefined, { sensitivity: 'base', numeric: true })

export const collectionPath = (id, rest = '') => `/api/collections/${id}${rest}`

// The owner's collections ({id, name, games}), in the library's name order, and a
// function that asks for them again; none while `enabled` is off (offline, a friend).
export function useCollections(enabled) {
  const [list, setList] = useState([])
  const reload = useCallback(async () => {
    if (!enabled) return setList([])
    try {
      const got = (await api.get('/api/collections')) ?? []
      setList([...got].sort((a, b) => collator.compare(a.name, b.name)))
    } catch {
      // The list stays as it was; the next change asks again.
    }
  }, [enabled])
  useEffect(() => {
    reload()
  }, [reload])
  return [list, reload]
}
