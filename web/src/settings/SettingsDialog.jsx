import { useState } from 'react'
import { AdminTab } from '../admin/AdminTab.jsx'
import { Dialog } from '../shell/Dialog.jsx'
import { AccountTab } from './AccountTab.jsx'
import { AppTab } from './AppTab.jsx'
import { LibraryTab } from './LibraryTab.jsx'
import { LookTab } from './LookTab.jsx'
import './settings.css'

// The look, the library's display, the program's own settings (in the app), the account
// and, for administrators, the community.
export function SettingsDialog({ inApp, user, settings, change, manage, onRescan, onClose }) {
  const tabs = [
    ['look', 'Look'],
    ['library', 'Library'],
    ...(inApp ? [['app', 'App']] : []),
    ['account', 'Account'],
    ...(user.role === 'admin' ? [['admin', 'Admin']] : []),
  ]
  const [tab, setTab] = useState('look')
  return (
    <Dialog
      title="Settings"
      subtitle="Pick a preset or your own colour, add a gradient, and choose the layout. Saved to your account."
      wide
      onClose={onClose}
    >
      <div className="tabs" role="tablist">
        {tabs.map(([key, label]) => (
          <button
            key={key}
            type="button"
            role="tab"
            aria-selected={tab === key}
            className={tab === key ? 'tab on' : 'tab'}
            onClick={() => setTab(key)}
          >
            {label}
          </button>
        ))}
      </div>
      <div role="tabpanel" className="tab-panel">
        {tab === 'look' && <LookTab settings={settings} change={change} />}
        {tab === 'library' && <LibraryTab inApp={inApp} settings={settings} change={change} manage={manage} />}
        {tab === 'app' && <AppTab onRescan={onRescan} />}
        {tab === 'account' && <AccountTab user={user} />}
        {tab === 'admin' && <AdminTab user={user} />}
      </div>
    </Dialog>
  )
}
