import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./styles/index.css";
import { AppRoot } from "./shell/AppRoot";
import { askForInitialFile } from "./shell/initialFile";
import { LANGUAGE_STORAGE_KEY } from "./i18n/I18nProvider";
import { loadCjkFonts } from "./styles/cjkFonts";
import { loadFirstScreenFonts } from "./styles/firstScreenFonts";

if (localStorage.getItem(LANGUAGE_STORAGE_KEY) === "zh") void loadCjkFonts();
askForInitialFile();
loadFirstScreenFonts();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <AppRoot />
  </StrictMode>,
);
