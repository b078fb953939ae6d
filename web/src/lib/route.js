// The shared-library page lives at /s/<token>; every other path is the main app.
export function sharedToken(pathname) {
  const m = /^\/s\/([A-Za-z0-9_-]{10,64})$/.exec(pathname)
  return m ? m[1] : null
}
