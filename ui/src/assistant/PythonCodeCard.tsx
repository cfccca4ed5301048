import { useState } from "react";
import { lineCount, pythonCode, pythonTitle } from "./toolCards";

// A run_python call: a titled, collapsed card that opens to the code.
export function PythonCodeCard({ content }: { content: string }) {
  const [open, setOpen] = useState(false);
  const code = pythonCode(content);
  return (
    <div className="ai-python-card">
      <button type="button" className="ai-python-head" aria-expanded={open} onClick={() => setOpen(!open)}>
        <span aria-hidden="true">{open ? "▼" : "▶"}</span>
        <span className="ai-python-title">{pythonTitle(code)}</span>
        <span className="ai-python-lines">{lineCount(code)} lines</span>
      </button>
      {open && <pre className="ai-code-block">{code}</pre>}
    </div>
  );
}
