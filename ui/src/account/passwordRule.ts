// The account page's rule for a new password: at least 8 UTF-16 code units
// and the same text in the confirmation.
export const MIN_PASSWORD_LENGTH = 8;

export interface PasswordForm {
  current: string;
  next: string;
  confirm: string;
}

export interface PasswordCheck {
  tooShort: boolean;
  mismatch: boolean;
  canSubmit: boolean;
}

export function checkPassword({ current, next, confirm }: PasswordForm, busy: boolean): PasswordCheck {
  const tooShort = next !== "" && next.length < MIN_PASSWORD_LENGTH;
  const mismatch = next !== "" && confirm !== "" && next !== confirm;
  const canSubmit = !busy && current !== "" && next !== "" && next === confirm && next.length >= MIN_PASSWORD_LENGTH;
  return { tooShort, mismatch, canSubmit };
}

// A rejection's own text when it is one, else the fallback.
export function rejectionText(error: unknown, fallback: string): string {
  return typeof error === "string" ? error : fallback;
}
