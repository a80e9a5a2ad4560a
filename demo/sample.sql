-- The demo's sample database: customers and their orders (a primary key each, a foreign key between them),
-- a view over both, and values of several types: integers, decimals, texts beyond ASCII, dates, timestamps.
CREATE TABLE customers (
    id INTEGER PRIMARY KEY,
    name VARCHAR(40) NOT NULL,
    city VARCHAR(40) NOT NULL,
    joined DATE NOT NULL
);

CREATE TABLE orders (
    id INTEGER PRIMARY KEY,
    customer_id INTEGER NOT NULL REFERENCES customers (id),
    placed TIMESTAMP NOT NULL,
    amount DECIMAL(10, 2) NOT NULL,
    note VARCHAR(80)
);

CREATE VIEW customer_totals AS
    SELECT c.name AS customer, c.city AS city, count(o.id) AS orders, round(sum(o.amount), 2) AS total
    FROM customers c LEFT JOIN orders o ON o.customer_id = c.id
    GROUP BY c.id;

INSERT INTO customers (id, name, city, joined) VALUES
    (1, 'Zoë Lefèvre', 'Genève', '2021-03-14'),
    (2, 'Jürgen Groß', 'München', '2019-11-02'),
    (3, 'Søren Ødegård', 'Tromsø', '2023-06-30'),
    (4, 'Ana Muñoz', 'Cádiz', '2024-01-08');

INSERT INTO orders (id, customer_id, placed, amount, note) VALUES
    (101, 1, '2024-02-01 09:15:00', 149.75, 'Crème brûlée moulds'),
    (102, 1, '2024-02-17 16:40:30', 23.50, NULL),
    (103, 2, '2024-03-05 11:00:00', 1200.00, 'Straßenlaternen'),
    (104, 3, '2024-03-09 08:05:12.250', 75.25, 'Smørrebrød boards');
