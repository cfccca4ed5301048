import { useEffect, useState } from "react";
import { invoke } from "./framework/core";
import { listen } from "./framework/event";

const WATCHED_EVENTS = ["menu-action", "file-open"];

function describe(value: unknown): string {
  return typeof value === "string" ? value : JSON.stringify(value);
}

export default function App() {
  const [settings, setSettings] = useState("…");
  const [lastEvent, setLastEvent] = useState("");

  useEffect(() => {
    const subscriptions = Promise.all(
      WATCHED_EVENTS.map((name) => listen(name, (e) => setLastEvent(`${e.event}:${describe(e.payload)}`))),
    );
    // Listeners are in place before the page reports ready, so no event is missed.
    subscriptions
      .then(() => invoke("load_settings"))
      .then(
        (value) => setSettings(JSON.stringify(value)),
        (error) => setSettings(`Error: ${describe(error)}`),
      )
      .finally(() => {
        document.documentElement.dataset.ready = "1";
      });
    return () => {
      subscriptions.then((unlisten) => unlisten.forEach((stop) => stop()));
    };
  }, []);

  return (
    <main className="flex min-h-screen flex-col items-center justify-center gap-4 bg-slate-50 p-8 font-sans text-slate-800">
      <h1 className="text-3xl font-semibold tracking-tight">Quirel</h1>
      <pre id="settings-result" className="max-w-full overflow-auto rounded-md bg-white px-4 py-2 text-sm shadow-sm">
        {settings}
      </pre>
      <p id="last-event" className="text-sm text-slate-500">
        {lastEvent}
      </p>
    </main>
  );
}
