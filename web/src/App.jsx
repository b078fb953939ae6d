import { Gamepad2 } from 'lucide-react'
import { appVersion } from './inApp.js'

const version = appVersion()

export default function App() {
  return (
    <main className="shell">
      <Gamepad2 size={48} aria-hidden="true" />
      <h1>Tarnek Launcher</h1>
      <p>{version ? `Version ${version}` : 'Your games, from every launcher, in one library.'}</p>
    </main>
  )
}
