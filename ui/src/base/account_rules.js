// The account dialog's rules that need no DOM: the provider presets, the browser sign-ins,
// the tiles, recognising a provider from an address, the account record's derived values
// (label, ports, aliases) and whether an edit touched the servers. Tested in node.

export const PROVIDERS = {
  gmail: {
    imapHost: "imap.gmail.com",
    imapPort: 993,
    imapSecurity: "tls",
    smtpHost: "smtp.gmail.com",
    smtpPort: 465,
    smtpSecurity: "tls",
    appendSent: false,
    pwLabel: "App password",
    note: "Google needs an app password: Google account, Security, 2-Step Verification, App passwords. Your normal password does not work here.",
  },
  outlook: {
    imapHost: "outlook.office365.com",
    imapPort: 993,
    imapSecurity: "tls",
    smtpHost: "smtp.office365.com",
    smtpPort: 587,
    smtpSecurity: "starttls",
    appendSent: false,
    pwLabel: "Password",
    note: "Microsoft blocks password sign-in for almost all accounts. A password only works where your administrator allows IMAP with a password.",
  },
  icloud: {
    imapHost: "imap.mail.me.com",
    imapPort: 993,
    imapSecurity: "tls",
    smtpHost: "smtp.mail.me.com",
    smtpPort: 587,
    smtpSecurity: "starttls",
    appendSent: true,
    pwLabel: "App-specific password",
    note: "Create an app-specific password at appleid.apple.com, Sign-In and Security.",
  },
  yahoo: {
    imapHost: "imap.mail.yahoo.com",
    imapPort: 993,
    imapSecurity: "tls",
    smtpHost: "smtp.mail.yahoo.com",
    smtpPort: 465,
    smtpSecurity: "tls",
    appendSent: false,
    pwLabel: "App password",
    note: "Generate an app password in Yahoo account security.",
  },
  imap: {
    imapHost: "",
    imapPort: 993,
    imapSecurity: "tls",
    smtpHost: "",
    smtpPort: 465,
    smtpSecurity: "tls",
    appendSent: true,
    pwLabel: "Password",
    note: "Server names are usually imap.yourdomain and smtp.yourdomain. Check them under Server settings.",
  },
};

export const OAUTH = {
  google: {
    preset: "gmail",
    name: "Google",
    label: "Gmail",
    pwLink: "Use an app password instead",
    note: "Sign in with your Google account. Tovrel only uses it to read and send your mail.",
  },
  microsoft: {
    preset: "outlook",
    name: "Microsoft",
    label: "Outlook",
    pwLink: "Use a password instead",
    note: "Sign in with your Microsoft account: Outlook.com, Hotmail, Live or a work or school account. Tovrel only uses it to read and send your mail.",
  },
};

export const PROV_UI = [
  { id: "gmail", name: "Google", label: "Gmail" },
  { id: "outlook", name: "Microsoft", label: "Outlook" },
  { id: "icloud", name: "iCloud", label: "iCloud" },
  { id: "yahoo", name: "Yahoo", label: "Yahoo" },
  { id: "imap", name: "Other", label: "" },
];

export const PROV_LIST = [
  ["gmail", "Gmail / Google Workspace"],
  ["outlook", "Microsoft 365 / Outlook"],
  ["icloud", "iCloud"],
  ["yahoo", "Yahoo"],
  ["imap", "Other (IMAP / SMTP)"],
];

export const SW = ["#3b82f6", "#f59e0b", "#10b981", "#8b5cf6", "#ef4444", "#ec4899", "#14b8a6", "#64748b"];

// The browser sign-in offered for a preset given the oauth_available answer, or null.
export function oauthKind(preset, avail) {
  for (const [id, o] of Object.entries(OAUTH)) if (o.preset === preset && avail && avail[id] === true) return id;
  return null;
}

export const domainOf = (email) => (String(email).split("@")[1] || "").toLowerCase();

export function guessProvider(email) {
  const d = domainOf(email);
  if (!d) return null;
  if (d === "gmail.com" || d === "googlemail.com") return "gmail";
  if (/^(outlook|hotmail|live|msn)\.[a-z.]+$/.test(d)) return "outlook";
  if (d === "icloud.com" || d === "me.com" || d === "mac.com") return "icloud";
  if (/^yahoo\.[a-z.]+$/.test(d)) return "yahoo";
  return null;
}

export const validEmail = (e) => /^[^@\s]+@[^@\s]*[^@\s]\.[^@\s]+$/.test(String(e));

// Whether the back end is worth asking about the address's domain.
export const detectable = (e) => /^[^@\s]+@[^@\s]+\.[a-zA-Z]{2,}$/.test(String(e));

// The label from the address when none was typed: the domain's first label capitalised.
export function labelFromEmail(email) {
  const first = domainOf(email).split(".")[0];
  return (first ? first[0].toUpperCase() + first.slice(1) : "Mail").slice(0, 14);
}

export const portOf = (text, fallback) => {
  const n = Number(String(text).trim());
  return Number.isInteger(n) && n > 0 ? n : fallback;
};

export function aliasesOf(text, own) {
  const me = String(own).trim().toLowerCase();
  return String(text)
    .split(/[\s,;]+/)
    .map((p) => p.trim().toLowerCase())
    .filter((p) => p && p.includes("@") && p !== me)
    .join(", ");
}

const SERVER_KEYS = [
  "imapHost",
  "imapPort",
  "imapSecurity",
  "smtpHost",
  "smtpPort",
  "smtpSecurity",
  "username",
  "email",
];

// Whether saving this record must test the login first.
export function serversChanged(record, stored, password) {
  if (record.auth !== "password") return false;
  if (!stored || password) return true;
  return SERVER_KEYS.some((k) => String(record[k]) !== String(stored[k]));
}

// Whether an account is a Gmail account (labels rather than folders).
export const isGmailAcc = (a) =>
  !!a && (a.provider === "gmail" || /(^|\.)(gmail\.com|googlemail\.com)$/i.test(String(a.imapHost || "")));
