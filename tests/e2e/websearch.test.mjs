// Web search in the real window against stand-ins on 127.0.0.1 for the
// search services and the chat-completions service: the AI settings'
// search test, and a chat turn whose web_search result reaches the answer.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { By, Key, until } from "selenium-webdriver";
import { chatInput, dataDir, openAssistantPanel, startApp, waitFor } from "./harness.mjs";
import { startModelService } from "./model_service.mjs";

const RESULT = { title: "Quirel ships web search", url: "https://news.example/quirel", snippet: "The assistant now searches." };

const ddgPage = ({ title, url, snippet }) =>
  `<html><body><div class="result"><h2><a rel="nofollow" class="result__a" href="${url}">${title}</a></h2>` +
  `<a class="result__snippet" href="${url}">${snippet}</a></div></body></html>`;

// DuckDuckGo's results page and Brave's web-search answer, by path.
function searchService() {
  const seen = [];
  const server = createServer((request, response) => {
    seen.push({ url: request.url, headers: request.headers });
    if (request.url.startsWith("/html/")) {
      response.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
      response.end(ddgPage(RESULT));
    } else if (request.url.startsWith("/res/v1/web/search")) {
      response.writeHead(200, { "Content-Type": "application/json" });
      response.end(JSON.stringify({ web: { results: [{ title: RESULT.title, url: RESULT.url, description: RESULT.snippet }] } }));
    } else {
      response.writeHead(404).end();
    }
  });
  return { server, seen };
}

// Asks for a web search, then answers with the first line of its result.
const searchThenAnswer = (json) => {
  const last = json.messages.at(-1);
  if (last.role !== "tool") return { call: ["web_search", { query: "quirel news" }], id: "call_1" };
  return `From the web: ${last.content.split("\n").find((line) => line.startsWith("1. "))}`;
};

const listen = (server) => new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(`http://127.0.0.1:${server.address().port}`)));

describe("web search", { timeout: 120_000 }, () => {
  let home;
  let workspace;
  let search;
  let chat;
  let app;
  let driver;

  const css = (selector) => driver.findElement(By.css(selector));
  const all = (selector) => driver.findElements(By.css(selector));
  const texts = async (selector) => Promise.all((await all(selector)).map((element) => element.getAttribute("textContent")));
  const button = (label) => driver.findElement(By.xpath(`//button[normalize-space()='${label}' or @aria-label='${label}']`));
  const toast = (message) => waitFor(async () => (await texts(".toast-item")).includes(message), `the toast "${message}"`);

  before(async () => {
    search = searchService();
    chat = await startModelService(searchThenAnswer);
    const searchBase = await listen(search.server);
    home = await mkdtemp(path.join(tmpdir(), "quirel-websearch-"));
    const data = dataDir(home);
    await mkdir(data, { recursive: true });
    await writeFile(path.join(data, "settings.json"), JSON.stringify({ search_service_urls: { duckduckgo: searchBase, brave: searchBase } }));
    await writeFile(
      path.join(data, "ai-config.json"),
      JSON.stringify({ api_url: chat.url, api_key: "sk-e2e", model: "tiny-model", temperature: 0.7, max_tokens: 512 }),
    );
    workspace = await mkdtemp(path.join(tmpdir(), "quirel-websearch-folder-"));
    app = await startApp({ home, args: [workspace] });
    driver = app.driver;
    await openAssistantPanel(driver);
  });
  after(async () => {
    await app?.stop();
    search?.server.close();
    chat?.close();
    for (const folder of [home, workspace]) if (folder) await rm(folder, { recursive: true, force: true });
  });

  it("tests the chosen search service from the AI settings and names it", async () => {
    await button("More actions").click();
    await button("Model Settings").click();
    const dialog = await driver.wait(until.elementLocated(By.css("[role=dialog][aria-label='AI Model Config']")), 3000);
    await dialog.findElement(By.xpath(".//button[@role='tab' and normalize-space()='Search']")).click();

    await button("Test Connection").click();
    await toast("Search OK (DuckDuckGo)");
    const ddg = search.seen.at(-1);
    assert.equal(ddg.url, "/html/?q=test");
    assert.equal(ddg.headers["user-agent"], "Mozilla/5.0 (compatible; Quirel/1.0)");

    await dialog.findElement(By.xpath(".//label[span[normalize-space()='Brave Search']]")).click();
    const key = await dialog.findElement(By.css("input[aria-label='API Key']"));
    await key.sendKeys("brave-key");
    await button("Test Connection").click();
    await toast("Search OK (Brave Search)");
    const brave = search.seen.at(-1);
    assert.equal(brave.url, "/res/v1/web/search?q=test&count=3");
    assert.equal(brave.headers["x-subscription-token"], "brave-key");
    assert.equal(brave.headers["user-agent"], undefined);

    await dialog.findElement(By.css("button[aria-label='Close']")).click();
    assert.equal((await all("[role=dialog]")).length, 0);
  });

  it("hands a turn's web_search result to the model, whose answer shows it", async () => {
    await chatInput(driver).then((input) => input.sendKeys("what is new", Key.ENTER));
    const expected = `From the web: 1. ${RESULT.title} - ${RESULT.url}`;
    await waitFor(async () => (await texts(".ai-bubble-assistant")).includes(expected), "the answer built on the search", 15_000);
    assert.equal(search.seen.at(-1).url, "/html/?q=quirel+news");
    const toolMessage = chat.streamed().at(-1).json.messages.at(-1);
    assert.equal(toolMessage.role, "tool");
    assert.equal(toolMessage.content, `Search results for "quirel news":\n\n1. ${RESULT.title} - ${RESULT.url}\n   ${RESULT.snippet}\n\n`);
  });
});
