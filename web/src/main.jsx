// First, so that the first screen's requests go out before the rest is evaluated.
import './api/firstRequests.js'
import { createRoot } from 'react-dom/client'
import { appVersion } from './inApp.js'
import { sharedToken } from './lib/route.js'
import { SharedPage } from './shared/SharedPage.jsx'
import { App } from './shell/App.jsx'
import './styles/tokens.css'
import './styles/shell.css'

// Decided once, at load: the program's server marks the page it serves.
const inApp = appVersion() !== null
const token = sharedToken(window.location.pathname)

createRoot(document.getElementById('root')).render(
  // The shared page is a list view and a heading: a file of its own would cost its
  // visitors a round trip for a few hundred bytes.
  token ? <SharedPage token={token} /> : <App inApp={inApp} />,
)
