import { afterEach, describe, expect, it, vi } from 'vitest'
import { installFakeHost } from '../core/hostFakeBridge.js'

const PNG_BASE64 = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=='

function fakeCanvas() {
  return { toDataURL: () => `data:image/png;base64,${PNG_BASE64}` }
}

async function freshModule() {
  vi.resetModules()
  return import('../../../ui/analysis/chart/chartImage.js')
}

let host = null
afterEach(() => {
  host?.remove()
  host = null
})

describe('saving the chart as a PNG', () => {
  it('names the file after the symbol, interval and local time, with only characters the host keeps', async () => {
    const { chartImageName } = await freshModule()
    expect(chartImageName('BTCUSDT', '1h', new Date(2026, 2, 5, 9, 7))).toBe('Ombrix-View-BTCUSDT-1h-20260305-0907.png')
    expect(chartImageName('比特USDT', '1h', new Date(2026, 2, 5, 9, 7))).toBe('Ombrix-View-USDT-1h-20260305-0907.png')
  })

  it('inside the host: the Base64 without a data-URL prefix goes to save_chart_png; cancel answers false', async () => {
    const answers = [true, false]
    host = installFakeHost({ 'command.save_chart_png': () => answers.shift() })
    const { saveChartImage } = await freshModule()
    await expect(saveChartImage(fakeCanvas(), 'Ombrix-View-x.png')).resolves.toBe(true)
    await expect(saveChartImage(fakeCanvas(), 'Ombrix-View-x.png')).resolves.toBe(false)
    expect(host.calls[0]).toEqual({ op: 'command.save_chart_png', args: { data: PNG_BASE64, filename: 'Ombrix-View-x.png' } })
  })

  it('inside the host: a refusal reaches the caller with its sentence', async () => {
    host = installFakeHost({
      'command.save_chart_png': () => {
        throw new Error('图片保存失败')
      },
    })
    const { saveChartImage } = await freshModule()
    await expect(saveChartImage(fakeCanvas(), 'a.png')).rejects.toThrow('图片保存失败')
  })

  it('in a browser: a download of the PNG', async () => {
    const { saveChartImage } = await freshModule()
    const clicked = []
    const spy = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function click() {
      clicked.push({ href: this.href, download: this.download })
    })
    await expect(saveChartImage(fakeCanvas(), 'Ombrix-View-y.png')).resolves.toBe(true)
    spy.mockRestore()
    expect(clicked).toEqual([{ href: `data:image/png;base64,${PNG_BASE64}`, download: 'Ombrix-View-y.png' }])
    expect(document.querySelector('a[download]')).toBeNull()
  })
})
