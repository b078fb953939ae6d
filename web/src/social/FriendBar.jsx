import { ArrowLeft } from 'lucide-react'

export function FriendBar({ friend, games, shared, onBack }) {
  return (
    <div className="friend-bar">
      <button type="button" className="button" onClick={onBack}>
        <ArrowLeft size={16} aria-hidden="true" />
        My library
      </button>
      <span>
        <b>{friend.username}&apos;s library</b> · {games} games · {shared} you both have
      </span>
    </div>
  )
}
