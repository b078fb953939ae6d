// The local server puts <meta name="tk-app" content="VERSION"> into the page it serves;
// the account server's copy of the page has no such marker.
export function appVersion(doc = document) {
  const meta = doc.querySelector('meta[name="tk-app"]')
  return meta ? meta.getAttribute('content') : null
}
