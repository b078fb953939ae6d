import { afterEach, describe, expect, it, vi } from 'vitest'
import { api, RequestError } from './client.js'
import { fetchLibrary } from './library.js'

afterEach(() => vi.unstubAllGlobals())

// A fetch that answers from a table by method and path, and records what it was sent.
function stubFetch(answers) {
  const sent = []
  vi.stubGlobal(
    'fetch',
    vi.fn(async (path, init) => {
      sent.push({ path, ...init })
      const a = answers[`${init.method} ${path}`]
      if (!a) throw new TypeError('Failed to fetch')
      return new Response(a.body ?? null, { status: a.status ?? 200 })
    }),
  )
  return sent
}

describe('request client', () => {
  it('sends X-TK, same-origin credentials and JSON bodies', async () => {
    const sent = stubFetch({ 'POST /api/login': { status: 204 }, 'PUT /x': { body: '{"ok":true}' }, 'DELETE /d': {} })
    expect(await api.post('/api/login', { username: 'a' })).toBeUndefined()
    expect(await api.put('/x')).toEqual({ ok: true })
    await api.del('/d')
    expect(sent[0]).toMatchObject({
      method: 'POST',
      credentials: 'same-origin',
      body: '{"username":"a"}',
      headers: { 'X-TK': '1', 'Content-Type': 'application/json' },
    })
    expect(sent[1].body).toBe('{}')
    expect(sent[2].body).toBeUndefined()
    expect(sent[2].headers).toEqual({ 'X-TK': '1' })
  })

  it('sends files as raw bytes', async () => {
    const sent = stubFetch({ 'PUT /api/background': { status: 204 } })
    const file = new Blob(['png'])
    await api.upload('PUT', '/api/background', file)
    expect(sent[0].body).toBe(file)
    expect(sent[0].headers['Content-Type']).toBe('application/octet-stream')
  })

  it.each([
    ['no answer', undefined, "can't reach the server", 0],
    ['a JSON error', { status: 400, body: '{"error":"the password is wrong"}' }, 'the password is wrong', 400],
    ['a body that is not JSON', { status: 500, body: '<h1>oops</h1>' }, 'error 500', 500],
    ['an empty body', { status: 502 }, 'error 502', 502],
    ['an error that is not text', { status: 409, body: '{"error":3}' }, 'error 409', 409],
  ])('fails on %s', async (_, answer, message, status) => {
    stubFetch(answer ? { 'GET /api/me': answer } : {})
    const err = await api.get('/api/me').catch((e) => e)
    expect(err).toBeInstanceOf(RequestError)
    expect([err.message, err.status]).toEqual([message, status])
  })

  it('takes a success body that is not JSON as no body', async () => {
    stubFetch({ 'GET /plain': { body: 'hello' } })
    expect(await api.get('/plain')).toBeUndefined()
  })
})

describe('library loading', () => {
  const game = { gid: 'steam:1', source: 'steam', title: 'A', installed: true }
  it.each([
    ['the server answers', true, { 'GET /api/library': { body: '[{"gid":"x"}]' } }, { games: [{ gid: 'x' }], offline: false }],
    [
      'the program says the server is away',
      true,
      { 'GET /api/library': { status: 502, body: '{"error":"can\'t reach the Tarnek Launcher server"}' }, 'GET /local/games': { body: JSON.stringify([game]) } },
      { games: [{ ...game, favourite: false, hidden: false, custom_title: '', cover: '', cover_icon: false }], offline: true },
    ],
    ['nothing answers at all', true, {}, { games: [], offline: true }],
    ['another failure in the app', true, { 'GET /api/library': { status: 401 } }, null],
    ['the website loses the server', false, {}, null],
  ])('when %s', async (_, inApp, answers, want) => {
    const sent = stubFetch(answers)
    expect(await fetchLibrary(inApp)).toEqual(want)
    if (!inApp) expect(sent.map((s) => s.path)).not.toContain('/local/games')
  })
})
