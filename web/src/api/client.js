// The one way the page talks to its server: same origin, the X-TK header on every call,
// JSON both ways. A failure is a RequestError with the HTTP status, 0 when no answer came.

export class RequestError extends Error {
  constructor(message, status) {
    super(message)
    this.status = status
  }
}

async function request(method, path, { body, file } = {}) {
  const headers = { 'X-TK': '1' }
  let payload
  if (file !== undefined) {
    headers['Content-Type'] = 'application/octet-stream'
    payload = file
  } else if (body !== undefined) {
    headers['Content-Type'] = 'application/json'
    payload = JSON.stringify(body)
  }
  let res
  try {
    res = await fetch(path, { method, headers, body: payload, credentials: 'same-origin' })
  } catch {
    throw new RequestError("can't reach the server", 0)
  }
  if (res.status === 204) return undefined
  let data
  try {
    const text = await res.text()
    data = text ? JSON.parse(text) : undefined
  } catch {
    data = undefined // text that isn't JSON counts as no body
  }
  if (res.status < 200 || res.status > 299) {
    const message = data && typeof data.error === 'string' ? data.error : `error ${res.status}`
    throw new RequestError(message, res.status)
  }
  return data
}

export const api = {
  get: (path) => request('GET', path),
  post: (path, body = {}) => request('POST', path, { body }),
  put: (path, body = {}) => request('PUT', path, { body }),
  patch: (path, body = {}) => request('PATCH', path, { body }),
  del: (path, body) => request('DELETE', path, { body }),
  upload: (method, path, file) => request(method, path, { file }),
}
