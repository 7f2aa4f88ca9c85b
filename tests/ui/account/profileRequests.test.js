import { beforeEach, describe, expect, test, vi } from 'vitest'

vi.mock('../../../ui/core/serviceClient.js', () => ({ serviceRequest: vi.fn() }))
const state = { token: 'tok-1', profile: { id: 1, display_name: 'Old', avatar_id: 'cat' } }
vi.mock('../../../ui/core/session.js', () => ({
  currentToken: () => state.token,
  patchProfile: vi.fn((fields) => (state.profile = { ...state.profile, ...fields })),
}))
const { serviceRequest } = await import('../../../ui/core/serviceClient.js')
const { patchProfile } = await import('../../../ui/core/session.js')
const { saveProfile, StaleAnswer } = await import('../../../ui/account/profileRequests.js')

beforeEach(() => {
  state.token = 'tok-1'
  serviceRequest.mockReset()
  patchProfile.mockClear()
})

describe('saving the profile', () => {
  test('the answer becomes the signed-in profile', async () => {
    serviceRequest.mockResolvedValueOnce({ id: 1, display_name: 'New', avatar_id: 'fox' })
    const saved = await saveProfile({ username: 'New', avatar_id: 'fox' })
    expect(serviceRequest).toHaveBeenCalledWith('/auth/profile', { method: 'PUT', auth: true, body: { username: 'New', avatar_id: 'fox' } })
    expect(saved).toMatchObject({ display_name: 'New', avatar_id: 'fox' })
  })

  test('an answer that arrives after the sign-in changed is dropped', async () => {
    serviceRequest.mockImplementationOnce(async () => {
      state.token = 'tok-2'
      return { id: 1, display_name: 'New' }
    })
    await expect(saveProfile({ avatar_id: 'fox' })).rejects.toBeInstanceOf(StaleAnswer)
    expect(patchProfile).not.toHaveBeenCalled()
  })

  test('a refusal reaches the caller with the service message', async () => {
    serviceRequest.mockRejectedValueOnce(Object.assign(new Error('用户名需 3–30 个字符'), { status: 400 }))
    await expect(saveProfile({ username: 'ab' })).rejects.toThrow('用户名需 3–30 个字符')
  })
})
