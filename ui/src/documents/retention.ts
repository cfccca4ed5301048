// The retention fields of the data settings page.

export const RETENTION_DAYS_LIMITS = { fallback: 30, max: 36_500 };
export const RETENTION_COUNT_LIMITS = { fallback: 100, max: 100_000 };

// The whole number the field's text begins with; none or 0 gives the
// fallback, and the value stays between 1 and the field's maximum.
export function retentionFieldValue(text: string, limits: { fallback: number; max: number }): number {
  const value = Number.parseInt(text, 10);
  if (Number.isNaN(value) || value === 0) return limits.fallback;
  return Math.min(Math.max(value, 1), limits.max);
}
