import { useEffect, useRef, useState } from 'react'
import { BarChart3, CircleQuestionMark, Download, Ellipsis, LogOut, Plus, RefreshCw, Settings, Share2, Tv, Users } from 'lucide-react'
import { api } from '../api/client.js'
import { initials } from '../lib/titles.js'
import { MenuButton } from './MenuButton.jsx'
import { useOverlayHeight } from './overlayHeight.js'

// The time of day, to the minute.
function Clock() {
  const [now, setNow] = useState(() => new Date())
  useEffect(() => {
    const id = setInterval(() => setNow(new Date()), 10_000)
    return () => clearInterval(id)
  }, [])
  return (
    <time className="clock" dateTime={now.toISOString()}>
      {now.toLocaleTimeString([], { hour: '2-digit', minute: '2-digit' })}
    </time>
  )
}

// The switch between the desktop layout and the big screen.
const BigScreenButton = ({ big, onBig, ref, className = '' }) => (
  <button ref={ref} type="button" className={`${big ? 'button on' : 'button'} ${className}`.trim()} aria-pressed={big} onClick={() => onBig(!big)}>
    <Tv size={16} aria-hidden="true" />
    <span>Big screen</span>
  </button>
)

const Logo = ({ name }) => (
  <div className="logo small" aria-hidden="true">
    {initials(name)}
  </div>
)

const Avatar = ({ name }) => (
  <span className="avatar" aria-hidden="true">
    {name.slice(0, 1).toUpperCase()}
  </span>
)

const SettingsButton = ({ open, className = '' }) => (
  <button type="button" className={`icon-button ${className}`.trim()} title="Settings" aria-label="Settings" onClick={() => open('settings')}>
    <Settings size={18} aria-hidden="true" />
  </button>
)

// The big screen's header: one row with the program's mark, the clock and the user.
function BigHeader({ user, settings, count, open, onBig, switchRef, headerRef }) {
  return (
    <header ref={headerRef} className="topbar big">
      <div className="brand">
        <Logo name={settings.appName} />
        <h1 className="big-mark">{settings.appName}</h1>
      </div>
      <Clock />
      <nav className="actions" aria-label="Main">
        <BigScreenButton big onBig={onBig} ref={switchRef} />
        <SettingsButton open={open} />
        <span className="big-user">
          <Avatar name={user.username} />
          <span>
            {user.username} · {count} games
          </span>
        </span>
      </nav>
    </header>
  )
}

// On a phone the header keeps one row: the actions used most, and the rest in one menu.
function moreItems({ inApp, appVersion, open, switchBig, logOut }) {
  const icon = (Icon) => <Icon size={16} aria-hidden="true" />
  return [
    { key: 'help', label: 'Help', icon: icon(CircleQuestionMark), run: () => open('help') },
    inApp && { key: 'add', label: 'Add game', icon: icon(Plus), run: () => open('add') },
    !inApp &&
      appVersion && { key: 'get', label: 'Get the app', icon: icon(Download), run: () => window.location.assign('/download/TarnekLauncher.exe') },
    { key: 'big', label: 'Big screen', icon: icon(Tv), run: () => switchBig(true) },
    { key: 'activity', label: 'Activity', icon: icon(BarChart3), run: () => open('activity') },
    { key: 'settings', label: 'Settings', icon: icon(Settings), run: () => open('settings') },
    { key: 'logout', label: 'Log out', icon: icon(LogOut), run: logOut },
  ].filter(Boolean)
}

// `open(name)` opens one of the main app's dialogs; `onBig(on)` switches the big screen.
export function Header({ inApp, user, settings, count, offline, scanning, appVersion, open, onRescan, big, onBig }) {
  // Each layout draws its own header: a switch pressed in one takes the focus along to
  // the switch of the other, where it would otherwise fall to the page.
  const switchRef = useRef(null)
  const headerRef = useRef(null)
  useOverlayHeight(headerRef, '--header-height', big)
  const keepFocus = useRef(false)
  useEffect(() => {
    if (keepFocus.current) switchRef.current?.focus()
    keepFocus.current = false
  }, [big])
  const switchBig = (on) => {
    keepFocus.current = document.activeElement === switchRef.current
    onBig(on)
  }
  if (big)
    return (
      <BigHeader user={user} settings={settings} count={count} open={open} onBig={switchBig} switchRef={switchRef} headerRef={headerRef} />
    )
  const logOut = async () => {
    try {
      await api.post('/api/logout')
    } catch {
      // signed out or not, the page starts again
    }
    window.location.reload()
  }
  return (
    <header ref={headerRef} className="topbar">
      <div className="brand">
        <Logo name={settings.appName} />
        <div className="brand-text">
          <h1>{settings.appName}</h1>
          <span className="muted">
            {user.username} · {count} games
            {offline && ' · offline'}
          </span>
        </div>
      </div>
      <nav className="actions" aria-label="Main">
        <button type="button" className="icon-button wide-only" title="Help" aria-label="Help" onClick={() => open('help')}>
          <CircleQuestionMark size={18} aria-hidden="true" />
        </button>
        {inApp && (
          <button type="button" className="button wide-only" onClick={() => open('add')}>
            <Plus size={16} aria-hidden="true" />
            <span>Add game</span>
          </button>
        )}
        {!inApp && appVersion && (
          <a className="button wide-only" href="/download/TarnekLauncher.exe">
            <Download size={16} aria-hidden="true" />
            <span>Get the app</span>
          </a>
        )}
        <BigScreenButton big={false} onBig={switchBig} ref={switchRef} className="wide-only" />
        <button type="button" className="button wide-only" onClick={() => open('activity')}>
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
        <SettingsButton open={open} className="wide-only" />
        <button type="button" className="user-button wide-only" title="Log out" onClick={logOut}>
          <Avatar name={user.username} />
          <span className="visually-hidden">Log out </span>
          <span className="user-name">{user.username}</span>
          <LogOut size={16} aria-hidden="true" />
        </button>
        <div className="narrow-only">
          <MenuButton label="More" className="icon-button" placement="down" items={moreItems({ inApp, appVersion, open, switchBig, logOut })}>
            <Ellipsis size={18} aria-hidden="true" />
          </MenuButton>
        </div>
      </nav>
    </header>
  )
}
