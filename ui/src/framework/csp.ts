// The page's content-security policy. The host sends the same text as a
// response header; the build writes it into index.html as a <meta>.
// "'self'" is the page's origin, quirel://localhost.
export const CONTENT_SECURITY_POLICY = [
  "default-src 'self'",
  "style-src 'self' 'unsafe-inline'",
  "script-src 'self' 'unsafe-eval' blob:",
  "img-src 'self' data: blob: asset: asset://localhost",
  "font-src 'self' data:",
  "connect-src 'self' ipc: asset: asset://localhost",
  "worker-src 'self' blob:",
  "frame-src 'self' blob: quirel-preview:",
].join("; ");
