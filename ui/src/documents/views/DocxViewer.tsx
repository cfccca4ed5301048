// A Word document converted to HTML, sanitised before it is shown.
import DOMPurify from "dompurify";
import { useMemo } from "react";

export default function DocxViewer({ html }: { html: string }) {
  const clean = useMemo(() => DOMPurify.sanitize(html), [html]);
  return (
    <div className="view-scroll">
      <div className="text-column docx-preview" dangerouslySetInnerHTML={{ __html: clean }} />
    </div>
  );
}
