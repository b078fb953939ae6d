import { BarChart3, CircleQuestionMark, Download, LogOut, Plus, RefreshCw, Settings, Share2, Users } from 'lucide-react'
import { api } from '../api/client.js'
import { initials } from '../lib/titles.js'

// `open(name)` opens one of the main app's dialogs.
export function Header({ inApp, user, settings, count, offline, scanning, appVersion, open, onRescan }) {
  const logOut = async () => {
    try {
      await api.post('/api/logout')
    } catch {
      // signed out or not, the page starts again
    }
    window.location.reload()
  }
  return (
    <header className="topbar">
      <div className="brand">
        <div className="logo small" aria-hidden="true">
          {initials(settings.appName)}
        </div>
        <div className="brand-text">
          <h1>{settings.appName}</h1>
          <span className="muted">
            {user.username} · {count} games
            {offline && ' · offline'}
          </span>
        </div>
      </div>
      <nav className="actions" aria-label="Main">
        <button type="button" className="icon-button" title="Help" aria-label="Help" onClick={() => open('help')}>
          <CircleQuestionMark size={18} aria-hidden="true" />
        </button>
        {inApp && (
          <button type="button" className="button" onClick={() => open('add')}>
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
        <button type="button" className="button" onClick={() => open('activity')}>
          <BarChart3 size={16} aria-hidden="true" />
          <span>Activity</span>
        </button>
        <button type="button" className="button" onClick={() => open('friends')}>
          <Users size={16} aria-hidden="true" />
          <span>Friends</span>
        </button>
        {inApp && (
          <button type="button" className="button" disabled={scanning} onClick={onRescan}>
            <RefreshCw size={16} aria-hidden="true" className={scanning ? 'spin' : undefined} />
            <span>{scanning ? 'Scanning' : 'Rescan'}</span>
          </button>
        )}
        <button type="button" className="button primary" onClick={() => open('share')}>
          <Share2 size={16} aria-hidden="true" />
          <span>Share library</span>
        </button>
        <button type="button" className="icon-button" title="Settings" aria-label="Settings" onClick={() => open('settings')}>
          <Settings size={18} aria-hidden="true" />
        </button>
        <button type="button" className="user-button" title="Log out" onClick={logOut}>
          <span className="avatar" aria-hidden="true">
            {user.username.slice(0, 1).toUpperCase()}
          </span>
          <span className="visually-hidden">Log out </span>
          <span className="user-name">{user.username}</span>
          <LogOut size={16} aria-hidden="true" />
        </button>
      </nav>
    </header>
  )
}
