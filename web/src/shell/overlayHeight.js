import { useLayoutEffect } from 'react'

// The height of a bar that stays over the page (the header at the top, the selection bar
// at the bottom), kept in the page's CSS variable `name` while the bar is there: the page's
// scroll padding is made from it, so that what is scrolled to or focused never lies under
// the bar. `ref` holds the bar; `key` changes when another element takes its place.
export function useOverlayHeight(ref, name, key) {
  useLayoutEffect(() => {
    const bar = ref.current
    if (!bar) return
    const root = document.documentElement
    // A change of the page's own style makes the browser look at every element's style
    // again: only a new height is written.
    const set = (height) => {
      if (root.style.getPropertyValue(name) !== `${height}px`) root.style.setProperty(name, `${height}px`)
    }
    // The observer gives the first height too, after the browser has laid the page out
    // and before it paints: read here, it would make the browser lay it out once more.
    const observer = new ResizeObserver(([entry]) => set(entry.borderBoxSize?.[0]?.blockSize ?? bar.getBoundingClientRect().height))
    observer.observe(bar)
    return () => {
      observer.disconnect()
      root.style.removeProperty(name)
    }
  }, [ref, name, key])
}
