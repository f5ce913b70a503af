// Every sentence of the assistant chat, as the user reads it.
export const CHAT_TEXTS = {
  panelLabel: 'Plumdial chat',
  heading: 'Ask Plumdial',
  close: 'Close chat',
  fieldLabel: 'Ask Plumdial',
  placeholder: 'Ask about your week, or plan something…',
  send: 'Send message',
  sendPending: 'Plumdial is typing',
  typing: 'Plumdial is typing…',
  done: 'Done.',
  couldNotFinish: 'Chat could not finish.',
  interrupted: 'The reply was interrupted. Send the same message to retry.',
  streamTooLarge: 'Chat stream was too large.',
  unavailable: 'Chat is unavailable right now.',
  showInCalendar: (label: string) => `Show ${label} in calendar`,
} as const;
