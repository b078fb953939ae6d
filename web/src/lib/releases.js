// The systems a release is built for, as the signed manifest names them, and the file
// of each that the release tool writes beside release.json.
export const RELEASE_SYSTEMS = [
  { key: 'windows-x86_64', label: 'Windows', exe: 'TarnekLauncher.exe' },
  { key: 'linux-x86_64', label: 'Linux', exe: 'TarnekLauncher' },
]

export const PICK_RELEASE_FILES =
  'Pick all three: release.json, release.json.sig and TarnekLauncher.exe (Windows) or TarnekLauncher (Linux)'

// The manifest, its signature and one system's executable out of the files picked, in
// the order the upload sends them; null unless exactly one executable is among them.
export function releaseFiles(chosen) {
  const named = (name) => chosen.find((f) => f.name === name)
  const manifest = named('release.json')
  const sig = named('release.json.sig')
  const exes = RELEASE_SYSTEMS.map((s) => named(s.exe)).filter(Boolean)
  if (!manifest || !sig || exes.length !== 1) return null
  return [manifest, sig, exes[0]]
}

// A system's name for people: its label, or the key itself for one this page doesn't know.
export function systemLabel(key) {
  return RELEASE_SYSTEMS.find((s) => s.key === key)?.label ?? key
}
