// The enterprise account in the real window: logging in from the settings
// against a gateway on 127.0.0.1, the organisation's badge and models in the
// chat header, the account page's password rule and change, and the logout.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdir, mkdtemp, readFile, rm, stat, writeFile } from "node:fs/promises";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { after, before, describe, it } from "node:test";
import { By, Key } from "selenium-webdriver";
import { dataDir, startApp, waitFor } from "./harness.mjs";

const PASSWORD = "fixture-pass-e2e";
const NEW_PASSWORD = "fresh-pass-e2e";

// An organisation's gateway: one employee, session cookies after the login,
// tokens for the models list.
function gateway() {
  const state = { password: PASSWORD, cookies: new Set(), tokens: new Set(), requests: [] };
  const server = createServer((request, response) => {
    let body = "";
    request.on("data", (piece) => (body += piece));
    request.on("end", () => {
      const json = body ? JSON.parse(body) : {};
      state.requests.push({ method: request.method, url: request.url, body: json });
      const signedIn = state.cookies.has(request.headers.cookie ?? "");
      const bearer = (request.headers.authorization ?? "").replace(/^Bearer /, "");
      const send = (status, value, headers = {}) => {
        response.writeHead(status, { "Content-Type": "application/json", ...headers });
        response.end(JSON.stringify(value));
      };
      const route = `${request.method} ${request.url}`;
      if (route === "POST /api/team/employee/login") {
        if (json.orgCode !== "ACME" || json.account !== "jane" || json.password !== state.password) {
          return send(401, { message: "invalid credentials" });
        }
        const cookie = `gw=${state.cookies.size + 1}`;
        state.cookies.add(cookie);
        return send(200, { name: "Jane Doe", account: "jane", employeeId: "e1", orgId: "o1" }, { "Set-Cookie": `${cookie}; Path=/` });
      }
      if (route === "GET /api/team/employee/me" && signedIn) {
        return send(200, { name: "Jane Doe", account: "jane", org: { name: "Acme 公司", code: "ACME" } });
      }
      if (route === "POST /api/team/employee/tokens" && signedIn) {
        const token = `tok-${state.tokens.size + 1}`;
        state.tokens.add(token);
        return send(200, { token });
      }
      if (route === "GET /api/team/v1/models" && state.tokens.has(bearer)) {
        return send(200, { data: [{ id: "org-large", display_name: "Org Large" }, { id: "org-small", display_name: "Org Small" }] });
      }
      if (route === "POST /api/team/employee/change-password" && signedIn) {
        if (json.currentPassword !== state.password) return send(400, { message: "wrong" });
        state.password = json.newPassword;
        return send(200, {});
      }
      send(401, { message: "not signed in" });
    });
  });
  return { server, state };
}

// Screenshots of the account page, when asked for: the X display's own
// picture as an X window dump (WebDriver's screenshot does not answer under
// Xvfb here).
const SHOTS = process.env.QUIREL_SCREENSHOTS;
const screenshot = (file) => promisify(execFile)("xwd", ["-root", "-silent", "-out", file]);

describe("enterprise account", { timeout: 180_000 }, () => {
  let home;
  let workspace;
  let gw;
  let app;
  let driver;
  const appData = () => dataDir(home);

  const css = (selector) => driver.findElement(By.css(selector));
  const all = (selector) => driver.findElements(By.css(selector));
  const texts = async (selector) => Promise.all((await all(selector)).map((element) => element.getAttribute("textContent")));
  const button = (label) => driver.findElement(By.xpath(`//button[normalize-space()='${label}' or @aria-label='${label}']`));
  const byPlaceholder = (text) => css(`input[placeholder='${text}']`);
  const labelled = (label) => driver.findElement(By.xpath(`//label[span[normalize-space()='${label}']]//input`));
  const toast = (message) =>
    waitFor(async () => (await texts(".toast-item")).includes(message), `the toast "${message}"`).catch(async (error) => {
      error.message += ` (shown: ${JSON.stringify(await texts(".toast-item"))})`;
      throw error;
    });
  const openSettings = async () => {
    await css("button[aria-label=Settings]").click();
    await waitFor(async () => (await all("[role=dialog][aria-label=Settings]")).length === 1, "the settings");
  };
  const tabs = () => texts("[role=dialog] [role=tab]");
  const replace = async (element, text) => {
    await element.sendKeys(Key.chord(Key.CONTROL, "a"), Key.BACK_SPACE);
    await element.sendKeys(text);
  };

  before(async () => {
    home = await mkdtemp(path.join(tmpdir(), "quirel-enterprise-"));
    workspace = await mkdtemp(path.join(tmpdir(), "quirel-enterprise-ws-"));
    await writeFile(path.join(workspace, "a.md"), "# A\n");
    gw = gateway();
    await new Promise((resolve) => gw.server.listen(0, "127.0.0.1", resolve));
    await mkdir(appData(), { recursive: true });
    // The installation's gateway, and an assistant already set up.
    await writeFile(path.join(appData(), "settings.json"), JSON.stringify({ enterprise_api_base: `http://127.0.0.1:${gw.server.address().port}/` }));
    await writeFile(
      path.join(appData(), "ai-config.json"),
      JSON.stringify({
        api_url: "http://127.0.0.1:9/v1",
        api_key: "sk-own",
        model: "org-small",
        temperature: 0.7,
        max_tokens: 1024,
        system_prompt: "",
        base_prompt: "",
        search_api_key: "",
        search_provider: "duckduckgo",
        provider_keys: {},
      }),
    );
    app = await startApp({ home, args: [workspace] });
    driver = app.driver;
  });
  after(async () => {
    await app?.stop();
    gw?.server.close();
    for (const folder of [home, workspace]) if (folder) await rm(folder, { recursive: true, force: true });
  });

  it("logs in from the settings, typed through the login dialog", async () => {
    await openSettings();
    assert.deepEqual((await tabs()).slice(0, 1), ["Appearance"]);
    await button("Enterprise Login").click();
    await waitFor(async () => (await all("[role=dialog][aria-label='Enterprise Login']")).length === 1, "the login dialog");
    // The code field has the focus: what is typed lands there.
    await driver.actions().sendKeys("  ACME ").perform();
    assert.equal(await labelled("Enterprise Code").getAttribute("value"), "  ACME ");
    await labelled("Account").sendKeys("jane");
    await labelled("Password").sendKeys("wrong", Key.ENTER);
    await toast('Login failed (401 Unauthorized): {"message":"invalid credentials"}');
    assert.equal(await labelled("Password").getAttribute("value"), "wrong");

    await replace(await labelled("Password"), PASSWORD);
    await labelled("Password").sendKeys(Key.ENTER);
    await toast("Enterprise login successful");
    assert.equal((await all("[role=dialog]")).length, 0);
    const login = gw.state.requests.filter((r) => r.url === "/api/team/employee/login").at(-1);
    assert.deepEqual(login.body, { account: "jane", orgCode: "ACME", password: PASSWORD });

    const file = path.join(appData(), "enterprise.json");
    assert.equal((await stat(file)).mode & 0o777, 0o600);
    const stored = await readFile(file, "utf8");
    assert.doesNotMatch(stored, /tok-1/);
    assert.equal(JSON.parse(stored).org_name, "Acme 公司");
    const { stdout } = await promisify(execFile)("secret-tool", ["lookup", "kind", "enterprise-token", "id", "session", "name", "token"]);
    assert.equal(stdout, "tok-1");
  });

  it("shows the organisation and its models in the chat header", async () => {
    await css("button[aria-label='AI Assistant']").click();
    await waitFor(async () => (await texts(".ai-org-badge")).includes("Acme 公司"), "the organisation badge");
    // Clicks land where they aim only once the panel has slid in.
    await waitFor(
      () => driver.executeScript("const r = document.querySelector('.ai-panel').getBoundingClientRect(); return Math.abs(r.right - window.innerWidth) < 1"),
      "the panel to slide in",
    );
    await css(".ai-model-btn").click();
    await waitFor(async () => (await all(".ai-model-menu")).length === 1, "the model menu");
    assert.deepEqual(await texts(".ai-model-menu [role=menuitem]"), ["Org Large", "Org Small"]);
    assert.deepEqual(await texts(".ai-model-menu .active"), ["Org Small"]);
    await css(".ai-model-btn").click();
  });

  it("holds the password rule, changes the password and logs out", async () => {
    await openSettings();
    assert.equal((await tabs())[0], "Account");
    assert.equal((await all("[role=dialog] .account-entry")).length, 0);
    await button("Account").click();
    const change = () => button("Change Password");
    const hints = () => texts(".account-hint");

    await byPlaceholder("Current Password").sendKeys(PASSWORD);
    await byPlaceholder("New Password").sendKeys("1234567");
    assert.deepEqual(await hints(), ["Password must be at least 8 characters"]);
    assert.equal(await (await change()).isEnabled(), false);
    await byPlaceholder("New Password").sendKeys("8");
    await byPlaceholder("Confirm New Password").sendKeys("12345679");
    assert.deepEqual(await hints(), ["Passwords do not match"]);
    assert.equal(await (await change()).isEnabled(), false);

    if (SHOTS) {
      for (const [label, theme] of [["Appearance", "github"], ["Appearance", "minimal"], ["Appearance", "dark"]]) {
        await button(label).click();
        await button(theme === "github" ? "GitHub" : theme === "minimal" ? "Minimal" : "Dark").click();
        await button("Account").click();
        await waitFor(async () => (await all(".account-page")).length === 1, "the account page");
        await new Promise((resolve) => setTimeout(resolve, 300));
        await screenshot(path.join(SHOTS, `account-${theme}.xwd`));
      }
      await button("Appearance").click();
      await button("GitHub").click();
      await button("Account").click();
    }

    await replace(await byPlaceholder("New Password"), NEW_PASSWORD);
    await replace(await byPlaceholder("Confirm New Password"), NEW_PASSWORD);
    assert.deepEqual(await hints(), []);
    await (await change()).click();
    await toast("Password changed successfully");
    assert.equal(gw.state.password, NEW_PASSWORD);
    const [relogin, changed] = gw.state.requests.slice(-2);
    assert.deepEqual([relogin.url, changed.url], ["/api/team/employee/login", "/api/team/employee/change-password"]);
    assert.equal(await byPlaceholder("Current Password").getAttribute("value"), "");

    await button("Log Out").click();
    await toast("Logged out from enterprise");
    assert.equal((await tabs()).includes("Account"), false);
    assert.ok((await texts("[role=dialog] .account-entry")).length === 1);
    await assert.rejects(stat(path.join(appData(), "enterprise.json")), { code: "ENOENT" });
    await assert.rejects(promisify(execFile)("secret-tool", ["lookup", "kind", "enterprise-token", "id", "session", "name", "token"]));
  });
});
