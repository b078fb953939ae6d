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
    const measure = () => root.style.setProperty(name, `${bar.getBoundingClientRect().height}px`)
    measure()
    const observer = new ResizeObserver(measure)
    observer.observe(bar)
    return () => {
      observer.disconnect()
      root.style.removeProperty(name)
    }
  }, [ref, name, key])
}
