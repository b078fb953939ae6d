import { createRoot } from 'react-dom/client'
import { appVersion } from './inApp.js'
import { sharedToken } from './lib/route.js'
import { App } from './shell/App.jsx'
import { SharedPage } from './shared/SharedPage.jsx'
import './styles/tokens.css'
import './styles/shell.css'

// Decided once, at load: the program's server marks the page it serves.
const inApp = appVersion() !== null
const token = sharedToken(window.location.pathname)

createRoot(document.getElementById('root')).render(token ? <SharedPage token={token} /> : <App inApp={inApp} />)
