// The one line a settings page shows while secrets saved there wait for a
// locked credential store. Asked again every few seconds while shown, so the
// line goes once the store has taken them.
import { useEffect, useState } from "react";
import { useI18n } from "../i18n";
import { credentialsWaiting } from "./nativeApi";

const RECHECK_MS = 2000;

export function SecretsWaitingNote() {
  const { t } = useI18n();
  const [waiting, setWaiting] = useState(false);
  useEffect(() => {
    let live = true;
    const ask = () =>
      credentialsWaiting().then(
        (line) => live && setWaiting(line !== null),
        () => {},
      );
    void ask();
    const timer = window.setInterval(() => void ask(), RECHECK_MS);
    return () => {
      live = false;
      window.clearInterval(timer);
    };
  }, []);
  if (!waiting) return null;
  return (
    <div className="secrets-waiting" role="status">
      {t("settings.secretsWaiting")}
    </div>
  );
}
