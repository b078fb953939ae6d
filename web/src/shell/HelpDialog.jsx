import { Dialog } from './Dialog.jsx'

export function HelpDialog({ onClose }) {
  return (
    <Dialog title="How it works" onClose={onClose}>
      <div className="help">
        <p>
          Tarnek Launcher reads the games that Steam, Epic Games, Prism Launcher, the Modrinth App, CurseForge, the
          Minecraft Launcher and Roblox know about. Installed something new? Press <b>Rescan</b> and it shows up.
        </p>
        <p>
          To play, point at a game and press its play button, or double-click it. Steam games that aren&apos;t
          installed get an <b>Install</b> button instead.
        </p>
        <p>Click a game to mark it as a favourite, hide it, rename it or give it a cover picture of your own.</p>
        <p>
          Add friends by their username to see each other&apos;s games. You can remove or block anyone at any time.
        </p>
        <p>
          Settings (the gear) hold the colours, the gradient, a background picture, the layout and the card size. They
          are saved to your account, so they follow you to every PC and to the website.
        </p>
        <p>
          Keys: <kbd>/</kbd> jumps to the search, <kbd>Esc</kbd> closes what is open.
        </p>
        <p className="hint">
          Tarnek Launcher only reads your launchers&apos; files. It never changes your games and never asks for your
          launcher passwords.
        </p>
      </div>
    </Dialog>
  )
}
