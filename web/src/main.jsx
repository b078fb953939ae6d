// First, so that the first screen's requests go out before the rest is evaluated.
import './api/firstRequests.js'
import { Suspense } from 'react'
import { createRoot } from 'react-dom/client'
import { appVersion } from './inApp.js'
import { sharedToken } from './lib/route.js'
import { App } from './shell/App.jsx'
import { later } from './shell/later.js'
import './styles/tokens.css'
import './styles/shell.css'

// Only visitors of a shared library need its page.
const SharedPage = later(() => import('./shared/SharedPage.jsx'), 'SharedPage')

// Decided once, at load: the program's server marks the page it serves.
const inApp = appVersion() !== null
const token = sharedToken(window.location.pathname)

createRoot(document.getElementById('root')).render(
  token ? (
    <Suspense fallback={null}>
      <SharedPage token={token} />
    </Suspense>
  ) : (
    <App inApp={inApp} />
  ),
)
