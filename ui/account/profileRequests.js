// Saving the profile: the answer becomes the signed-in profile unless the sign-in changed meanwhile.
import { serviceRequest } from '../core/serviceClient.js'
import { currentToken, patchProfile } from '../core/session.js'

export class StaleAnswer extends Error {}

export async function saveProfile(body) {
  const token = currentToken()
  const answer = await serviceRequest('/auth/profile', { method: 'PUT', auth: true, body })
  if (currentToken() !== token) throw new StaleAnswer('Account changed')
  return patchProfile(answer && typeof answer === 'object' ? answer : {})
}
