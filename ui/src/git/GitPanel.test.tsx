import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, removeFakeHost, type SentMessage } from "../framework/testHost";
import { I18nProvider } from "../i18n";
import type { GitFileStatus, GitRemoteInfo } from "../platform/nativeApi";
import { GitPanel, type GitPanelProps } from "./GitPanel";

afterEach(() => {
  cleanup();
  removeFakeHost();
});

interface Repo {
  isRepo: boolean;
  branch: string;
  files: GitFileStatus[];
  remotes: GitRemoteInfo[];
  // Per command: the error text it answers with instead of its value.
  failures: Record<string, string>;
  // Commands whose answer waits until released.
  held: Set<string>;
}

// A repository behind the fake host; every answer reads its current state.
function fakeRepo(start: Partial<Repo> = {}) {
  const repo: Repo = { isRepo: true, branch: "main", files: [], remotes: [], failures: {}, held: new Set(), ...start };
  const releases: (() => void)[] = [];
  const values: Record<string, (message: SentMessage) => unknown> = {
    git_status: () => ({ is_repo: repo.isRepo, branch: repo.branch, files: repo.files }),
    git_remote_list: () => repo.remotes,
    git_init: () => {
      repo.isRepo = true;
      return "Initialized empty Git repository";
    },
    git_remote_add: ({ args }) => {
      repo.remotes = [...repo.remotes, { name: String(args?.name), url: String(args?.url) }];
      return null;
    },
    setup_ssh_key: () => "ssh-ed25519 AAAAC3Nza me@example.test\n",
  };
  const sent = installFakeHost(async (message) => {
    if (repo.held.has(message.cmd)) await new Promise<void>((resolve) => releases.push(resolve));
    if (message.cmd in repo.failures) return { ok: false, error: repo.failures[message.cmd] };
    return { ok: true, value: values[message.cmd]?.(message) ?? "" };
  });
  const calls = (cmd: string) => sent.filter((m) => m.cmd === cmd).map((m) => m.args);
  return { repo, sent, calls, release: () => releases.splice(0).forEach((resolve) => resolve()) };
}

function renderPanel(props: Partial<GitPanelProps> = {}) {
  const all: GitPanelProps = { cwd: "/notes", visible: true, onToast: vi.fn(), onClose: vi.fn(), ...props };
  const view = render(
    <I18nProvider>
      <GitPanel {...all} />
    </I18nProvider>,
  );
  const rerender = (more: Partial<GitPanelProps>) =>
    view.rerender(
      <I18nProvider>
        <GitPanel {...all} {...more} />
      </I18nProvider>,
    );
  return { props: all, rerender };
}

const rows = (section: string) =>
  Array.from(document.querySelectorAll(`[data-section=${section}] .git-file-row`)).map((row) => row.textContent);
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;

describe("GitPanel", () => {
  it("lists a file changed in both columns in both sections and moves a clicked row", async () => {
    const { repo, calls } = fakeRepo({
      files: [
        { path: "notes.md", status: "M", staged: true },
        { path: "notes.md", status: "M", staged: false },
        { path: "new idea.md", status: "?", staged: false },
      ],
    });
    renderPanel();
    await waitFor(() => expect(rows("unstaged")).toEqual(["Mnotes.md", "?new idea.md"]));
    expect(rows("staged")).toEqual(["Mnotes.md"]);
    expect(screen.getByText("main").className).toBe("git-branch-badge");
    expect(button("+ Configure Remote")).toBeTruthy();

    repo.files = [{ path: "notes.md", status: "M", staged: false }, repo.files[2]];
    fireEvent.click(within(document.querySelector("[data-section=staged]") as HTMLElement).getByText("notes.md"));
    await waitFor(() => expect(rows("staged")).toEqual([]));
    expect(calls("git_unstage")).toEqual([{ cwd: "/notes", files: ["notes.md"] }]);
    fireEvent.click(screen.getByText("new idea.md"));
    await waitFor(() => expect(calls("git_stage")).toEqual([{ cwd: "/notes", files: ["new idea.md"] }]));

    repo.files = [];
    fireEvent.click(screen.getAllByText("notes.md")[0]);
    await screen.findByText("No file changes");
  });

  it("draws only the rows near the view of a long list, and the end once scrolled there", async () => {
    const files = Array.from({ length: 20_000 }, (_, i) => ({ path: `f${i}.txt`, status: "M", staged: i < 3 }));
    const { calls } = fakeRepo({ files });
    renderPanel();
    await waitFor(() => expect(rows("unstaged")[0]).toBe("Mf3.txt"));
    expect(rows("staged")).toEqual(["Mf0.txt", "Mf1.txt", "Mf2.txt"]);
    expect(document.querySelectorAll(".git-file-row").length).toBeLessThan(100);
    const list = document.querySelector<HTMLElement>(".git-status-list")!;
    Object.defineProperty(list, "scrollTop", { value: 23 * 20_000 }); // jsdom does not scroll
    fireEvent.scroll(list);
    await waitFor(() => expect(rows("unstaged").at(-1)).toBe("Mf19999.txt"));
    fireEvent.click(screen.getByText("f19999.txt"));
    await waitFor(() => expect(calls("git_stage")).toEqual([{ cwd: "/notes", files: ["f19999.txt"] }]));
  });

  it("moves a clicked row before git answers, and puts it back with git's text when refused", async () => {
    const { repo, release, calls } = fakeRepo({ files: [{ path: "a.md", status: "?", staged: false }] });
    const { props } = renderPanel();
    await waitFor(() => expect(rows("unstaged")).toEqual(["?a.md"]));
    repo.held.add("git_stage");
    repo.failures.git_stage = "fatal: index.lock exists";
    fireEvent.click(screen.getByText("a.md"));
    expect(rows("staged")).toEqual(["Aa.md"]);
    await waitFor(() => expect(calls("git_stage")).toHaveLength(1));
    await act(async () => release());
    await waitFor(() => expect(props.onToast).toHaveBeenCalledWith("fatal: index.lock exists"));
    expect([rows("staged"), rows("unstaged")]).toEqual([[], ["?a.md"]]);
  });

  it("commits the trimmed message, empties the field once committed and keeps it when git refuses", async () => {
    const { repo, calls, release } = fakeRepo({ files: [{ path: "a.md", status: "A", staged: true }] });
    const { props } = renderPanel();
    const field = (await screen.findByPlaceholderText("Commit message...")) as HTMLInputElement;
    expect(button("Commit").disabled).toBe(true);
    fireEvent.change(field, { target: { value: "  Add a  " } });
    expect(button("Commit").disabled).toBe(false);

    repo.held.add("git_commit");
    fireEvent.click(button("Commit"));
    await waitFor(() => expect(calls("git_commit")).toEqual([{ cwd: "/notes", message: "Add a" }]));
    await waitFor(() => expect([field.disabled, button("Push").disabled, button("Pull").disabled]).toEqual([true, true, true]));
    repo.held.clear();
    repo.files = [];
    act(release);
    await waitFor(() => expect(props.onToast).toHaveBeenCalledWith("Committed"));
    await screen.findByText("No file changes");
    await waitFor(() => expect(field.value).toBe(""));
    expect(field.disabled).toBe(false);

    // A refused commit keeps the typed message; the toast holds git's first line.
    repo.failures.git_commit = "Author identity unknown\n\n*** Please tell me who you are.\n\nRun\n  git config --global user.email";
    fireEvent.change(field, { target: { value: "again" } });
    fireEvent.keyDown(field, { key: "Enter" });
    await waitFor(() => expect(props.onToast).toHaveBeenLastCalledWith("Author identity unknown"));
    expect(field.value).toBe("again");

    // Enter sends even with nothing staged; git's empty error is shown as it is.
    repo.failures.git_commit = "";
    fireEvent.keyDown(field, { key: "Enter" });
    await waitFor(() => expect(props.onToast).toHaveBeenLastCalledWith(""));
  });

  it("pushes and pulls with the chosen remote, which survives a refresh while it exists", async () => {
    const { repo, calls } = fakeRepo({
      remotes: [
        { name: "origin", url: "https://example.test/a.git" },
        { name: "backup", url: "/srv/b.git" },
      ],
    });
    const { props, rerender } = renderPanel();
    const select = () => screen.getByRole("combobox") as HTMLSelectElement;
    await screen.findByRole("combobox");
    expect(Array.from(select().options).map((o) => o.textContent)).toEqual([
      "origin (https://example.test/a.git)",
      "backup (/srv/b.git)",
    ]);
    fireEvent.change(select(), { target: { value: "backup" } });
    fireEvent.click(button("Push"));
    await waitFor(() => expect(props.onToast).toHaveBeenCalledWith("Pushed"));
    expect(calls("git_push")).toEqual([{ cwd: "/notes", remote: "backup" }]);
    expect(calls("git_status")).toHaveLength(1); // no refresh after a push

    rerender({ visible: false });
    rerender({ visible: true });
    await waitFor(() => expect(calls("git_status")).toHaveLength(2));
    expect(select().value).toBe("backup");

    repo.remotes = [repo.remotes[0], { name: "mirror", url: "/srv/m.git" }];
    repo.failures.git_pull = "fatal: refusing to merge unrelated histories";
    fireEvent.click(button("Pull"));
    await waitFor(() => expect(props.onToast).toHaveBeenCalledWith("fatal: refusing to merge unrelated histories"));
    rerender({ cwd: "/notes/" });
    await waitFor(() => expect(select().value).toBe("origin"));
  });

  it("initialises a plain folder, then adds origin and makes an SSH key in the remote dialog", async () => {
    const { repo, calls } = fakeRepo({ isRepo: false, branch: "" });
    const { props } = renderPanel();
    fireEvent.click(await screen.findByRole("button", { name: "Initialize Git Repo" }));
    const dialog = await screen.findByRole("dialog", { name: "Configure Remote" });
    expect(props.onToast).toHaveBeenCalledWith("Git repo initialized");
    expect(screen.getByPlaceholderText("Commit message...")).toBeTruthy();

    const url = within(dialog).getByPlaceholderText("https://github.com/user/repo.git");
    fireEvent.click(within(dialog).getByRole("tab", { name: "Custom" }));
    expect(within(dialog).getByPlaceholderText("Repository URL")).toBe(url);
    const add = within(dialog).getByRole("button", { name: "Add Remote" }) as HTMLButtonElement;
    expect(add.disabled).toBe(true);

    fireEvent.click(within(dialog).getByRole("button", { name: "Configure SSH Key" }));
    const generate = within(dialog).getByRole("button", { name: "Generate SSH Key" }) as HTMLButtonElement;
    expect(generate.disabled).toBe(true);
    fireEvent.change(within(dialog).getByPlaceholderText("Email address"), { target: { value: " me@example.test " } });
    fireEvent.click(generate);
    await within(dialog).findByText("ssh-ed25519 AAAAC3Nza me@example.test");
    expect(calls("setup_ssh_key")).toEqual([{ email: "me@example.test" }]);
    expect(props.onToast).toHaveBeenCalledWith("SSH Key generated");
    expect(within(dialog).getByRole("button", { name: "Hide SSH Config" })).toBeTruthy();

    repo.failures.git_remote_add = "error: remote origin already exists.";
    fireEvent.change(url, { target: { value: " git@example.test:me/notes.git " } });
    fireEvent.keyDown(url, { key: "Enter" });
    await waitFor(() => expect(props.onToast).toHaveBeenCalledWith("error: remote origin already exists."));
    expect(screen.getByRole("dialog", { name: "Configure Remote" })).toBeTruthy();

    delete repo.failures.git_remote_add;
    fireEvent.click(add);
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "Configure Remote" })).toBeNull());
    expect(calls("git_remote_add").at(-1)).toEqual({ cwd: "/notes", name: "origin", url: "git@example.test:me/notes.git" });
    expect(props.onToast).toHaveBeenCalledWith("Remote added");
    await waitFor(() => expect(screen.queryByRole("button", { name: "+ Configure Remote" })).toBeNull());
  });

  it("keeps an unsent message while closed and opened again, for its own folder only", async () => {
    fakeRepo({ files: [{ path: "a.md", status: "M", staged: true }] });
    const { rerender } = renderPanel();
    fireEvent.change(await screen.findByPlaceholderText("Commit message..."), { target: { value: "Half written" } });
    rerender({ visible: false });
    rerender({ visible: true });
    expect(((await screen.findByPlaceholderText("Commit message...")) as HTMLInputElement).value).toBe("Half written");
    rerender({ cwd: "/other" });
    expect(((await screen.findByPlaceholderText("Commit message...")) as HTMLInputElement).value).toBe("");
  });

  it("closes on Escape or a press outside the popup, never from inside it, and listens only while shown", async () => {
    fakeRepo({ isRepo: false });
    const onClose = vi.fn();
    const { rerender } = renderPanel({ onClose });
    await screen.findByText("Git not initialized in this directory");
    fireEvent.mouseDown(screen.getByText("Git not initialized in this directory"));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(document.querySelector(".git-panel-layer")!);
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(2);

    rerender({ visible: false });
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.keyDown(document.body, { key: "Escape" });
    fireEvent.mouseDown(document.body);
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});
