import { useEffect, useState } from 'react'
import { contrast } from './settings.js'

// The least darkening (0 to 1) of a picture under which `text` still reads at 4.5:1
// everywhere: the dim layer of colour `dim` at that opacity over each of the picture's
// pixels (sRGB triples), as the browser blends them.
export function neededDim(pixels, dim, text) {
  const hex = (rgb) => '#' + rgb.map((c) => Math.round(c).toString(16).padStart(2, '0')).join('')
  const blend = (pixel, a) => pixel.map((c, i) => a * dim[i] + (1 - a) * c)
  let needed = 0
  for (const pixel of pixels) {
    if (contrast(text, hex(blend(pixel, needed))) >= 4.5) continue
    let [lo, hi] = [needed, 1]
    for (let step = 0; step < 12; step++) {
      const mid = (lo + hi) / 2
      if (contrast(text, hex(blend(pixel, mid))) >= 4.5) hi = mid
      else lo = mid
    }
    needed = hi
  }
  return needed
}

// The address names the user, so that a browser that two accounts sign in to keeps
// their pictures apart (the version alone may be the same for both).
const backgroundURL = (user, version) => `/api/background/${encodeURIComponent(user)}?v=${version}`

// The user's background picture behind the main app, blurred and darkened as set; with
// none, the plain background of the style sheet shows. The picture is darkened further
// where it must be for the page's dimmer text to read on it (a bright photo in the dark
// theme, a dark one in the light theme).
export function Background({ user, version, theme }) {
  const url = backgroundURL(user, version)
  const [floor, setFloor] = useState(0) // the least darkening the picture needs
  useEffect(() => {
    if (!version) return
    let live = true
    const img = new Image()
    img.onload = () => {
      // The picture small: each pixel is the average of a patch, much as the blur and the
      // cover scaling show it.
      const size = 24
      const canvas = document.createElement('canvas')
      canvas.width = canvas.height = size
      const g = canvas.getContext('2d', { willReadFrequently: true })
      g.drawImage(img, 0, 0, size, size)
      // The tokens are #rrggbb: the dim layer's colour (the page's, which also shows
      // through a transparent picture), and the dimmer text on the page.
      const style = getComputedStyle(document.documentElement)
      const token = (name) => style.getPropertyValue(name).trim()
      const dim = [1, 3, 5].map((i) => parseInt(token('--bg').slice(i, i + 2), 16))
      const data = g.getImageData(0, 0, size, size).data
      const pixels = []
      for (let i = 0; i < data.length; i += 4) {
        const alpha = data[i + 3] / 255
        pixels.push([0, 1, 2].map((c) => data[i + c] * alpha + dim[c] * (1 - alpha)))
      }
      if (live) setFloor(neededDim(pixels, dim, token('--muted')))
    }
    img.src = url
    return () => {
      live = false
    }
  }, [url, version, theme])
  if (!version) return null
  return (
    <div className="bg-layer" aria-hidden="true">
      <div className="bg-picture" style={{ backgroundImage: `url("${url}")` }} />
      {/* Rounded up, with a little room for the rounding of the browser's blending. */}
      <div className="bg-dim" style={{ opacity: `max(var(--bg-dim), ${Math.min(1, Math.ceil((floor + 0.004) * 1000) / 1000)})` }} />
    </div>
  )
}
