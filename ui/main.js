import { createApp, h } from 'vue'

createApp({ render: () => h('div', 'Ombrix View') }).mount('#app')
