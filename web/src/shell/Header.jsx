import { CircleQuestionMark, Download, LogOut, Plus, RefreshCw, Settings, Share2, Users } from 'lucide-react'
import { api } from '../api/client.js'
import { initials } from '../lib/titles.js'

// Screens whose issue hasn't landed yet have buttons that do nothing, and say so.
const LATER = 'Coming in the next update'

export function Header({ inApp, user, settings, count, offline, scanning, appVersion, onHelp, onRescan, screens }) {
  const logOut = async () => {
    try {
      await api.post('/api/logout')
    } catch {
      // signed out or not, the page starts again
    }
    window.location.reload()
  }
  // The props of a button that opens a screen: its handler, or a note that it comes later.
  const screen = (name, tooltip) =>
    screens[name]
      ? { onClick: screens[name], title: tooltip }
      : { title: tooltip ? `${tooltip} (${LATER.toLowerCase()})` : LATER, 'aria-disabled': true }
  return (
    <header className="topbar">
      <div className="brand">
        <div className="logo small" aria-hidden="true">
          {initials(settings.appName)}
        </div>
        <div className="brand-text">
          <strong>{settings.appName}</strong>
          <span className="muted">
            {user.username} · {count} {count === 1 ? 'game' : 'games'}
            {offline && ' · offline'}
          </span>
        </div>
      </div>
      <nav className="actions" aria-label="Main">
        <button type="button" className="icon-button" title="Help" aria-label="Help" onClick={onHelp}>
          <CircleQuestionMark size={18} aria-hidden="true" />
        </button>
        {inApp && (
          <button type="button" className="button" {...screen('add')}>
            <Plus size={16} aria-hidden="true" />
            <span>Add game</span>
          </button>
        )}
        {!inApp && appVersion && (
          <a className="button" href="/download/TarnekLauncher.exe">
            <Download size={16} aria-hidden="true" />
            <span>Get the app</span>
          </a>
        )}
        <button type="button" className="button" {...screen('friends')}>
          <Users size={16} aria-hidden="true" />
          <span>Friends</span>
        </button>
        {inApp && (
          <button type="button" className="button" disabled={scanning} onClick={onRescan}>
            <RefreshCw size={16} aria-hidden="true" className={scanning ? 'spin' : undefined} />
            <span>{scanning ? 'Scanning' : 'Rescan'}</span>
          </button>
        )}
        <button type="button" className="button primary" {...screen('share')}>
          <Share2 size={16} aria-hidden="true" />
          <span>Share library</span>
        </button>
        <button type="button" className="icon-button" aria-label="Settings" {...screen('settings', 'Settings')}>
          <Settings size={18} aria-hidden="true" />
        </button>
        <button type="button" className="user-button" title="Log out" onClick={logOut}>
          <span className="avatar" aria-hidden="true">
            {user.username.slice(0, 1).toUpperCase()}
          </span>
          <span className="user-name">{user.username}</span>
          <LogOut size={16} aria-hidden="true" />
        </button>
      </nav>
    </header>
  )
}
