import { renderHook } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { SCAN_POLL_MS, useScanPoll } from './loops.js'

beforeEach(() => vi.useFakeTimers())
afterEach(() => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

// A program whose /local/info gives these answers in turn: a `scanning` value, or
// 'down' (no answer) or a status (an error answer). It says "not scanning" after them.
function programAnswering(answers) {
  const asked = vi.fn(async (path) => {
    if (path !== '/local/info') throw new TypeError('Failed to fetch')
    const a = answers[asked.mock.calls.length - 1] ?? false
    if (a === 'down') throw new TypeError('Failed to fetch')
    if (typeof a === 'number') return new Response('{"error":"busy"}', { status: a })
    return new Response(JSON.stringify({ version: 'dev', scanning: a }))
  })
  vi.stubGlobal('fetch', asked)
  return asked
}

// Lets the poll take each answer in turn, the program's pace apart.
async function pollTimes(n) {
  await vi.advanceTimersByTimeAsync(0)
  for (let i = 1; i < n; i++) await vi.advanceTimersByTimeAsync(SCAN_POLL_MS)
}

describe('scan-state poll', () => {
  it('goes on through failed answers and settles when the scan ends', async () => {
    const asked = programAnswering([true, 'down', 500, true, false])
    const setScanning = vi.fn()
    const reload = vi.fn()
    renderHook(() => useScanPoll(true, { id: 1 }, setScanning, reload))
    await pollTimes(5)
    expect(asked).toHaveBeenCalledTimes(5)
    // A failure says nothing about the scan: the flag stays until an answer says.
    expect(setScanning.mock.calls.map(([s]) => s)).toEqual([true, true, false])
    expect(reload).toHaveBeenCalledTimes(1)
    // The scan is over: no more asking.
    await vi.advanceTimersByTimeAsync(10 * SCAN_POLL_MS)
    expect(asked).toHaveBeenCalledTimes(5)
  })

  it('stops asking when the user changes, even between failures', async () => {
    const asked = programAnswering(['down', 'down', 'down'])
    const setScanning = vi.fn()
    const { rerender } = renderHook(({ user }) => useScanPoll(true, user, setScanning, vi.fn()), {
      initialProps: { user: { id: 1 } },
    })
    await pollTimes(2)
    expect(asked).toHaveBeenCalledTimes(2)
    rerender({ user: null })
    await vi.advanceTimersByTimeAsync(10 * SCAN_POLL_MS)
    expect(asked).toHaveBeenCalledTimes(2)
    expect(setScanning).not.toHaveBeenCalled()
  })
})
