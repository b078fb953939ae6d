// The user's background picture behind the main app, blurred and darkened as set; with
// none, the plain background of the style sheet shows.
export function Background({ version }) {
  if (!version) return null
  return (
    <div className="bg-layer" aria-hidden="true">
      <div className="bg-picture" style={{ backgroundImage: `url("/api/background?v=${version}")` }} />
      <div className="bg-dim" />
    </div>
  )
}
