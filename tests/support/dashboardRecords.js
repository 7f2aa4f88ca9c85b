// Every channel record the dashboard feed has saved in the page's IndexedDB (`indexedDB` of the
// current global scope: the browser's, or fake-indexeddb under Node).
export function storedDashboardRecords() {
  return new Promise((resolveRead, rejectRead) => {
    const request = indexedDB.open('ombrix-public-dashboard', 1)
    request.onsuccess = () => {
      const db = request.result
      const read = db.transaction('channels').objectStore('channels').getAll()
      read.onsuccess = () => {
        db.close()
        resolveRead(read.result)
      }
      read.onerror = () => rejectRead(read.error)
    }
    request.onerror = () => rejectRead(request.error)
  })
}
