import { type KeyboardEvent, useRef, useState } from "react";
import { useI18n } from "../../i18n";
import { linkToInsert } from "./linkAddress";
import { useDismissOnOutsidePress } from "./useDismissOnOutsidePress";

export interface LinkDialogProps {
  initialText: string;
  onInsert: (url: string, text: string) => void;
  onClose: () => void;
}

export function LinkDialog({ initialText, onInsert, onClose }: LinkDialogProps) {
  const { t } = useI18n();
  const [address, setAddress] = useState("");
  const [displayText, setDisplayText] = useState(initialText);
  const ref = useRef<HTMLDivElement>(null);
  useDismissOnOutsidePress(ref, onClose);

  const submit = () => {
    const link = linkToInsert(address, displayText);
    if (link) onInsert(link.url, link.text);
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Enter") {
      event.preventDefault();
      submit();
    }
  };

  return (
    <div ref={ref} className="link-dialog" onKeyDown={onKeyDown}>
      <input
        autoFocus
        value={address}
        placeholder={t("mdToolbar.linkUrl")}
        onChange={(event) => setAddress(event.target.value)}
      />
      <input
        value={displayText}
        placeholder={t("mdToolbar.linkText")}
        onChange={(event) => setDisplayText(event.target.value)}
      />
      <button type="button" onClick={submit}>
        {t("mdToolbar.insert")}
      </button>
    </div>
  );
}
