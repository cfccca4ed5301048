import { useState } from "react";

interface SecretFieldProps {
  value: string;
  onChange: (value: string) => void;
  placeholder?: string;
  label: string;
}

// A password box whose value can be shown while it holds one.
export function SecretField({ value, onChange, placeholder, label }: SecretFieldProps) {
  const [shown, setShown] = useState(false);
  return (
    <div className="ai-secret-field">
      <input
        type={shown ? "text" : "password"}
        className="ai-field-input"
        aria-label={label}
        value={value}
        placeholder={placeholder}
        autoComplete="off"
        spellCheck={false}
        onChange={(event) => onChange(event.target.value)}
      />
      {value !== "" && (
        <button type="button" className="ai-secret-toggle" onClick={() => setShown(!shown)}>
          {shown ? "Hide" : "Show"}
        </button>
      )}
    </div>
  );
}
