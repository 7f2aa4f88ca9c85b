// The English dictionary: every area's rows (ui/i18n/en/<area>.js, each
// `export default { '中文源文': 'English' }`) merged into one table. This module is only ever
// loaded on demand, so the rows stay out of the main bundle.

const areas = import.meta.glob(['./*.js', '!./index.js'], { eager: true, import: 'default' })

function mergeAreas(tables) {
  const dictionary = Object.create(null)
  for (const name of Object.keys(tables).sort()) {
    for (const [source, english] of Object.entries(tables[name] ?? {})) {
      if (typeof english === 'string') dictionary[source] = english
    }
  }
  return Object.freeze(dictionary)
}

export default mergeAreas(areas)
