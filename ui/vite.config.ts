import { readFileSync } from "node:fs";
import { defineConfig, type Plugin } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { CONTENT_SECURITY_POLICY } from "./src/framework/csp.ts";

// Writes the security policy into the built index.html. Only for builds: the
// development server needs inline scripts and a websocket the policy refuses.
function contentSecurityPolicy(): Plugin {
  const placeholder = "%QUIREL_CSP%";
  return {
    name: "quirel-csp",
    transformIndexHtml: {
      order: "pre",
      handler(html, ctx) {
        if (!html.includes(placeholder)) throw new Error(`index.html lacks ${placeholder}`);
        if (ctx.server) return html.replace(/\s*<meta http-equiv="Content-Security-Policy"[^>]*>/, "");
        return html.replace(placeholder, CONTENT_SECURITY_POLICY.replaceAll("&", "&amp;").replaceAll('"', "&quot;"));
      },
    },
  };
}

// The web view reads WOFF2, so the fonts' WOFF copies would only be declared
// and carried along: each face keeps its WOFF2 source alone.
function woff2Only(): Plugin {
  const woffSource = /,\s*url\(([^)]+)\)\s*format\(["']woff["']\)/g;
  return {
    name: "quirel-woff2-only",
    apply: "build",
    generateBundle(_options, bundle) {
      const dropped = new Set<string>();
      for (const file of Object.values(bundle)) {
        if (file.type !== "asset" || !file.fileName.endsWith(".css")) continue;
        file.source = String(file.source).replace(woffSource, (_match, url: string) => {
          if (!url.startsWith("data:")) dropped.add(url.replace(/^\//, ""));
          return "";
        });
      }
      for (const name of dropped) delete bundle[name];
    },
  };
}

// The product's version, set once in CMakeLists.txt's project() line.
function productVersion(): string {
  const cmake = readFileSync(new URL("../CMakeLists.txt", import.meta.url), "utf8");
  const version = /^project\(\s*quirel\s+VERSION\s+(\d+\.\d+\.\d+)/m.exec(cmake)?.[1];
  if (!version) throw new Error("CMakeLists.txt names no project version");
  return version;
}

export default defineConfig({
  plugins: [contentSecurityPolicy(), react(), tailwindcss(), woff2Only()],
  define: { __QUIREL_VERSION__: JSON.stringify(productVersion()) },
  server: { port: 5173, strictPort: true },
  build: { outDir: "dist", emptyOutDir: true },
  // A bound for a test that hangs, not a speed goal: the export and editor
  // suites load large libraries and lay out long texts, which take several
  // times longer on two loaded cores than on an idle machine.
  test: { environment: "jsdom", testTimeout: 120_000 },
});
