// Shows the published version and size under the download button, or greys the
// download buttons out while no release is published.
async function showRelease() {
  let release
  try {
    const res = await fetch('/api/update', { cache: 'no-store' })
    release = await res.json()
  } catch {
    return // no answer: keep the starting line and the working buttons
  }
  const line = document.getElementById('version')
  if (release && release.version) {
    let text = 'Version ' + release.version
    if (release.size) text += ' · ' + Math.round(release.size / 1000000) + ' MB'
    line.textContent = text + ' · Windows 10/11 · You need an invite code to make an account'
    return
  }
  line.textContent = 'The download is being prepared. Check back soon!'
  for (const link of document.querySelectorAll('a[href="/download/TarnekLauncher.exe"]')) {
    link.classList.add('disabled')
    link.setAttribute('aria-disabled', 'true')
    link.removeAttribute('href')
  }
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', showRelease)
else showRelease()
